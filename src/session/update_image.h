#pragma once
// Checks a downloaded update image before anything may start it: its SHA-256 and its Ed25519
// signature, both from the update check's answer, against the public key of the configuration.
#include <string>
#include <string_view>

namespace tovr::wallet {

/// What the update check promised about an image: lower-case hexadecimal SHA-256 of its bytes
/// and base64 of the Ed25519 signature over them.
struct UpdateImageDigest {
  std::u16string sha256;
  std::u16string signature;
};

/// True when the bytes have the promised SHA-256 and the signature verifies with the public key
/// (base64 of the 32 raw key bytes). An empty or malformed key, digest or signature never
/// verifies.
bool update_image_is_genuine(std::string_view bytes, const UpdateImageDigest& promised,
                             std::u16string_view public_key);

/// Reads the file at path and checks it as update_image_is_genuine does. When it does not
/// verify, the file is deleted and WalletError "InvalidUpdateImage" is thrown; a file that
/// cannot be read throws FileError (and is deleted too).
void verify_update_image(const std::u16string& path, const UpdateImageDigest& promised,
                         std::u16string_view public_key);

}  // namespace tovr::wallet
