#pragma once
// Published updates. The operator signs an installer with an Ed25519 key that stays with them
// (never on the service) and publishes it into the update folder: the installer file and the
// manifest "latest.json" (a flat JSON object: version, updated_at, file, size, sha256, signature,
// manifest_signature). "signature" covers the installer's bytes; "manifest_signature" covers the
// statement of core/update_manifest.h (application key, version, SHA-256, size), so the version
// the service announces is the operator's too. The service only reads the folder, so a new
// publication takes effect without a restart.
#include <cstdint>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/text.h"

namespace tovr::server {

inline constexpr const char* kManifestName = "latest.json";

struct UpdateInfo {
  std::string version;          // normalised A.B.C
  std::int64_t updated_at = 0;  // UTC seconds of the publication
  std::string file;             // installer name inside the update folder
  std::int64_t size = 0;
  std::string sha256;              // lower-case hex of the installer
  std::string signature;           // base64 of the Ed25519 signature over the installer's bytes
  std::string manifest_signature;  // base64 of the Ed25519 signature over the manifest text
};

/// An update operation that failed; the message says why (it never contains key material).
class UpdateError : public Exception {
 public:
  explicit UpdateError(std::string text)
      : Exception({}, {}, from_system_utf8(text)), text_(std::move(text)) {}
  std::u16string_view class_name() const override { return u"UpdateError"; }
  /// The message as standard UTF-8, for the terminal.
  const char* what() const noexcept { return text_.c_str(); }

 private:
  std::string text_;
};

/// The published update, or nullopt when the folder holds none (no manifest, or a manifest whose
/// installer is missing or has another size). A damaged manifest (also one without
/// "manifest_signature", published before it existed: publish it again) throws UpdateError.
std::optional<UpdateInfo> read_published_update(const std::string& update_dir);

/// Creates a signing key pair: the private key goes to `key_file` (PEM, 0600; an existing file
/// is never overwritten). Returns the public key as base64 of its 32 raw bytes, the form the
/// wallet's settings hold. Throws UpdateError.
std::string create_signing_key(const std::string& key_file);

/// The public key (base64 of 32 raw bytes) of a private key file. Throws UpdateError.
std::string signing_public_key(const std::string& key_file);

/// Copies `installer` into `update_dir` (created if missing), signs it and the manifest text for
/// `application_key` (the key the wallets ask with) with the key in `key_file`, and replaces the
/// manifest atomically. `version` must be digits separated by dots (at least A.B.C; it is
/// normalised to A.B.C). The installer's name must consist of letters, digits, ".", "_" and "-".
/// Throws UpdateError.
UpdateInfo publish_update(const std::string& update_dir, const std::string& key_file,
                          const std::string& application_key, const std::string& version,
                          const std::string& installer);

/// True when `signature_b64` is a valid Ed25519 signature of `data` under `public_key_b64`.
bool verify_update_signature(const std::string& public_key_b64, const std::string& data,
                             const std::string& signature_b64);

/// True for names the update folder serves: letters, digits, ".", "_", "-", not starting with a
/// dot, at most 128 characters.
bool is_safe_file_name(const std::string& name);

}  // namespace tovr::server
