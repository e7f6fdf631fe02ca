/*
 * Signs installers for publication and reads back what has been published. publish_update
 * normalises the version, hashes the installer, and signs both the installer bytes and the text
 * from update_manifest_text with an Ed25519 key loaded from a PEM file. It then writes the
 * installer and a JSON manifest into the update folder, installer first. read_published_update
 * parses that manifest and reports an update only when the installer it names exists as a regular
 * file of the recorded size. Keys and signatures leave this file as base64, and
 * verify_update_signature checks such a signature against a raw 32-byte public key.
 */
#include "server/updates.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/base64.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/json.h"
#include "core/text.h"
#include "core/update_manifest.h"
#include "wallet/crypto.h"

namespace tovr::server {

namespace {

// Deleters that let unique_ptr release OpenSSL keys and digest contexts on every path, including
// the throws below.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Base64 helpers between raw bytes and the system UTF-8 strings used here; from_base64 converts
// the text before decoding it.
std::string to_base64(std::string_view bytes) {
  return to_system_utf8(service::base64_encode(bytes));
}
std::string from_base64(const std::string& text) {
  return service::base64_decode(from_system_utf8(text));
}

// Reads the file as raw bytes; if it cannot be opened, UpdateError carries errno's text.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UpdateError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps only what follows the last '/': "/tmp/a/setup.bin" gives "setup.bin", and a name without a
// slash comes back unchanged. A trailing slash gives an empty name, which is_safe_file_name then
// rejects.
std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Writes bytes to folder/name atomically and makes the file readable by all: the installer and
/// its manifest are public.
void write_atomically(const std::string& folder, const std::string& name, std::string_view bytes) {
  const std::string target = folder + "/" + name;
  // Readers of the folder see either the old file or the new one, never a partial write; the
  // permissions are set after the replacement.
  file::write_file_atomically(from_system_utf8(target), bytes);
  ::chmod(target.c_str(), 0644);
}

// Reads the PEM without a passphrase callback and accepts only an Ed25519 key. A file that does
// not parse or holds another key type throws, and the FILE is closed before the check so both
// outcomes release it.
Pkey load_private_key(const std::string& key_file) {
  FILE* f = std::fopen(key_file.c_str(), "r");
  if (!f)
    throw UpdateError("cannot read the signing key " + key_file + ": " + std::strerror(errno));
  Pkey key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
    throw UpdateError(key_file + " holds no Ed25519 private key");
  return key;
}

/// Base64 of the Ed25519 signature of bytes.
std::string sign(EVP_PKEY* key, std::string_view bytes, const std::string& key_file) {
  // Ed25519 signs in one shot, so init takes no digest (nullptr). EVP_DigestSign runs twice: first
  // with a null buffer to learn the signature length, then over the whole message.
  MdCtx ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, nullptr, 0) != 1)
    throw UpdateError("cannot sign with " + key_file);
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    throw UpdateError("cannot sign with " + key_file);
  // The second call may report fewer bytes than the first; resize trims the signature to what was
  // written.
  signature.resize(length);
  return to_base64(signature);
}

// An Ed25519 public key is 32 raw bytes; any other length from OpenSSL throws instead of being
// encoded.
std::string raw_public_key(EVP_PKEY* key) {
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
    throw UpdateError("cannot read the public key");
  return to_base64(std::string_view(reinterpret_cast<const char*>(raw), length));
}

/// "1.2.3" (further components ignored, missing ones 0), each within the ranges the wallet's
/// version number A * 50000000 + B * 5000 + C keeps in order.
std::string normalised_version(const std::string& text) {
  unsigned long parts[3] = {0, 0, 0};
  std::size_t index = 0, start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    // With no further dot, npos as the length takes the rest of the text.
    std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
    if (part.empty() || part.size() > 9 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      throw UpdateError("the version must be numbers separated by dots, like 1.2.3");
    if (index < 3) parts[index] = std::stoul(part);
    ++index;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // With B below 10000, B * 5000 stays under one step of A (50000000), and with C below 5000, C
  // stays under one step of B, so the numbers order the same way as the parts.
  if (parts[0] > 85 || parts[1] >= 10000 || parts[2] >= 5000)
    throw UpdateError("the version is out of range (A <= 85, B < 10000, C < 5000)");
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

}  // namespace

// A leading dot is refused, which excludes "." and ".." as well, and '/' is not in the allowed
// set, so the name is always a single path component.
bool is_safe_file_name(const std::string& name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

std::string create_signing_key(const std::string& key_file) {
  // O_EXCL makes open fail when key_file already exists, so an existing key is never replaced;
  // mode 0600 limits the new file to its owner.
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw UpdateError("cannot create an Ed25519 key");
  int fd = ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw UpdateError("cannot create " + key_file + ": " + std::strerror(errno));
  // Once fdopen succeeds the FILE owns fd, and fclose closes both.
  FILE* f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    throw UpdateError("cannot write " + key_file);
  }
  bool written = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // The PEM write, the flush and fsync must all succeed. On any failure the partial file is
  // unlinked, so a later attempt can create it again.
  written = (std::fflush(f) == 0) && (::fsync(fd) == 0) && written;
  std::fclose(f);
  if (!written) {
    ::unlink(key_file.c_str());
    throw UpdateError("cannot write " + key_file);
  }
  return raw_public_key(key.get());
}

std::string signing_public_key(const std::string& key_file) {
  return raw_public_key(load_private_key(key_file).get());
}

// All checks, hashing and signing come before the first write, so a bad version, name, key or
// application key leaves the folder untouched.
UpdateInfo publish_update(const std::string& update_dir, const std::string& key_file,
                          const std::string& application_key, const std::string& version,
                          const std::string& installer) {
  UpdateInfo info;
  info.version = normalised_version(version);
  info.file = base_name(installer);
  if (!is_safe_file_name(info.file))
    throw UpdateError("the installer's name may hold only letters, digits, '.', '_' and '-'");
  // An installer with the manifest's name would be overwritten by the manifest write.
  if (info.file == kManifestName) throw UpdateError("the installer cannot be named latest.json");
  Pkey key = load_private_key(key_file);
  std::string bytes = read_whole(installer);
  if (bytes.empty()) throw UpdateError("the installer is empty");

  wallet::Hash sha(wallet::Hash::Mode::Sha256);
  sha.update(bytes);
  info.sha256 = wallet::Hash::hex(sha.final());
  info.size = static_cast<std::int64_t>(bytes.size());
  // update_manifest_text returns nullopt for an application key it rejects, and that case is
  // reported here as a naming error.
  const std::optional<std::string> manifest_text =
      update_manifest_text(application_key, info.version, info.sha256, std::to_string(info.size));
  if (!manifest_text)
    throw UpdateError("the application key may hold only letters, digits, '.', '_' and '-'");
  // Both signatures come from the same key: one over the installer bytes, one over the manifest
  // statement.
  info.signature = sign(key.get(), bytes, key_file);
  info.manifest_signature = sign(key.get(), *manifest_text, key_file);
  info.updated_at = clock::utc_seconds();

  file::create_directories(from_system_utf8(update_dir));
  // The installer first: the old manifest stays valid until the new one replaces it.
  write_atomically(update_dir, info.file, bytes);
  // Every field is stored as JSON text, numbers included; read_published_update parses size and
  // updated_at back from that text.
  service::JsonObject manifest;
  manifest.set_text(u"version", widen(info.version));
  manifest.set_text(u"updated_at", to_decimal_signed(info.updated_at));
  manifest.set_text(u"file", widen(info.file));
  manifest.set_text(u"size", to_decimal_signed(info.size));
  manifest.set_text(u"sha256", widen(info.sha256));
  manifest.set_text(u"signature", widen(info.signature));
  manifest.set_text(u"manifest_signature", widen(info.manifest_signature));
  write_atomically(update_dir, kManifestName, manifest.to_json());
  return info;
}

std::optional<UpdateInfo> read_published_update(const std::string& update_dir) {
  // An empty folder setting or an unreadable manifest means no update, not an error.
  if (update_dir.empty()) return std::nullopt;
  std::string path = update_dir + "/" + kManifestName;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  service::JsonObject manifest;
  UpdateInfo info;
  // The project's Exception keeps its own message. Any other std::exception, such as stoll failing
  // on a non-numeric size, is reported as a bad size.
  try {
    manifest.parse_json(text.str());
    info.version = to_system_utf8(manifest.get_text(u"version", false));
    info.updated_at = service::text_to_int(manifest.get_text(u"updated_at", false));
    info.file = to_system_utf8(manifest.get_text(u"file", false));
    info.size = std::stoll(to_system_utf8(manifest.get_text(u"size", false)));
    info.sha256 = to_system_utf8(manifest.get_text(u"sha256", false));
    info.signature = to_system_utf8(manifest.get_text(u"signature", false));
    info.manifest_signature = to_system_utf8(manifest.get_text(u"manifest_signature", false));
  } catch (const Exception& e) {
    throw UpdateError(path + ": " + e.full_text_utf8());
  } catch (const std::exception&) {
    throw UpdateError(path + ": bad size");
  }
  // The stored name is checked again with the same rules publish_update used, because the manifest
  // is read as found in the folder.
  if (!is_safe_file_name(info.file) || info.file == kManifestName)
    throw UpdateError(path + ": bad installer name");
  struct stat st {};
  std::string installer = update_dir + "/" + info.file;
  // A missing installer, a non-regular file or a size other than the manifest's counts as no
  // update rather than as an error.
  if (::stat(installer.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != info.size)
    return std::nullopt;
  return info;
}

bool verify_update_signature(const std::string& public_key_b64, const std::string& data,
                             const std::string& signature_b64) {
  std::string raw = from_base64(public_key_b64);
  std::string signature = from_base64(signature_b64);
  Pkey key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  // OpenSSL failures to build the key or the context return false instead of throwing.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace tovr::server
