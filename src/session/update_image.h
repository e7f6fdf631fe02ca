#pragma once
// Checks an update image before anything may start it, against what the update check answered:
// the operator's signature over the manifest text (core/update_manifest.h: this application's
// key, the version, the image's SHA-256 and size), with the public key of the configuration, and
// then the image's size and SHA-256, which that signature covers. The download checks the bytes
// as they stream in (UpdateImageStream); update_image_is_genuine also checks the operator's
// signature over an image held in memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "wallet/crypto.h"

namespace tovr::wallet {

/// The keys of the update check's answer, which the download task carries on.
namespace update_key {
inline constexpr std::u16string_view kVersion = u"version";
inline constexpr std::u16string_view kUpdatedAt = u"updated_at";
inline constexpr std::u16string_view kImageUrl = u"image_url";
inline constexpr std::u16string_view kSha256 = u"sha256";
inline constexpr std::u16string_view kSignature = u"signature";
inline constexpr std::u16string_view kSize = u"size";
inline constexpr std::u16string_view kManifestSignature = u"manifest_signature";
}  // namespace update_key

/// What the update check promised about an image, as the service sent it: lower-case hexadecimal
/// SHA-256 of its bytes, base64 of the Ed25519 signature over them, the version, the size in
/// bytes (decimal) and base64 of the Ed25519 signature over the manifest text.
struct UpdateImageDigest {
  std::u16string sha256;
  std::u16string signature;
  std::u16string version;
  std::u16string size;
  std::u16string manifest_signature;
};

/// The digest's fields of an update answer (absent ones empty).
UpdateImageDigest read_update_digest(const service::JsonObject& answer);
/// Writes the digest's fields into object under the answer's keys.
void write_update_digest(const UpdateImageDigest& digest, service::JsonObject& object);

/// A downloaded update image that is not the one the check promised: WalletError
/// "InvalidUpdateImage", "Downloaded update image is invalid".
class InvalidUpdateImage : public WalletError {
 public:
  static constexpr std::u16string_view kCode = u"InvalidUpdateImage";
  InvalidUpdateImage() : WalletError(kCode) {}

 protected:
  void fill_message(std::u16string& message) const override;
};

/// True when the manifest text built from application_key and the promised version, SHA-256 and
/// size verifies with the public key (base64 of the 32 raw key bytes): the promise itself is the
/// operator's. Checked before a download starts.
bool update_manifest_verifies(const UpdateImageDigest& promised, std::u16string_view public_key,
                              std::u16string_view application_key);

/// Checks an image as it streams in, against a promise whose manifest verified: the bytes are
/// hashed as they come (never held whole), and more bytes than the signed size fail at once.
/// Since the manifest signature covers the SHA-256 and the size, bytes that match both are the
/// operator's image.
class UpdateImageStream {
 public:
  /// InvalidUpdateImage when the promised size is not a decimal number.
  explicit UpdateImageStream(const UpdateImageDigest& promised);
  /// The next bytes of the image. InvalidUpdateImage once they pass the signed size.
  void add(const char* data, std::size_t length);
  /// The image ended: InvalidUpdateImage unless it had the signed size and SHA-256.
  void finish();
  std::uint64_t signed_size() const { return size_; }

 private:
  std::string sha256_;  // promised, lower-case hexadecimal
  std::uint64_t size_ = 0;
  std::uint64_t received_ = 0;
  Hash hash_{Hash::Mode::Sha256};
};

/// True when the manifest text built from application_key and the promised version, SHA-256 and
/// size verifies with the public key (base64 of the 32 raw key bytes), the bytes have that
/// SHA-256, and the signature over them verifies. An empty or malformed key, field or signature
/// never verifies.
bool update_image_is_genuine(std::string_view bytes, const UpdateImageDigest& promised,
                             std::u16string_view public_key, std::u16string_view application_key);

/// Checks the file at path against the promise: the manifest must verify and the file, streamed
/// through UpdateImageStream, must match its size and SHA-256. InvalidUpdateImage when it does not
/// verify, FileError when it cannot be read. The file is left where it is (the download deletes
/// its temporary file).
void verify_update_image(const std::u16string& path, const UpdateImageDigest& promised,
                         std::u16string_view public_key, std::u16string_view application_key);

}  // namespace tovr::wallet
