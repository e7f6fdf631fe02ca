/*
 * Generates in memory, with OpenSSL, a self-signed CA and a server certificate signed by it, each
 * with its own P-256 key, then writes both certificates and the server key as PEM files.
 * new_certificate fills the fields both share; make_test_certificates then adds each one's issuer,
 * extensions and signature. The CA is finished first, because the server's authority key
 * identifier is taken from it.
 */
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace tovr::test {
namespace {

// One deleter, overloaded for each OpenSSL type, so every Owned object is freed on any exit,
// including the exceptions thrown by check.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Owned<EVP_PKEY> new_key() {
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer and subject given here let "hash" read the certificate's key and let "keyid:always"
  // copy the issuer's subject key identifier, so the CA's "hash" extension must exist before the
  // server's.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

Owned<X509> new_certificate(const char* common_name, long serial, EVP_PKEY* key) {
  Owned<X509> cert(X509_new());
  check(cert != nullptr, "certificate");
  // The version field counts from zero: 2 means an X.509 v3 certificate, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Offsets in seconds from now: valid from an hour ago (-3600) to a day ahead (24 * 3600).
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

void write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
  Owned<BIO> out(BIO_new_file(path.c_str(), "w"));
  check(out != nullptr, "open output");
  // A non-null cert selects the certificate; otherwise the private key is written unencrypted,
  // with no cipher or passphrase.
  bool ok =
      cert ? PEM_write_bio_X509(out.get(), cert) == 1
           : PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  check(ok, "write PEM");
}

}  // namespace

TestCertificates make_test_certificates(const std::string& folder) {
  Owned<EVP_PKEY> ca_key = new_key();
  Owned<X509> ca = new_certificate("Tovrin Test CA", 1, ca_key.get());
  // Issuer equals subject, and the CA's own key signs it below, making it a self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

  Owned<EVP_PKEY> server_key = new_key();
  Owned<X509> server = new_certificate("localhost", 2, server_key.get());
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  add_extension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  // Signed with the CA's key after every extension is added, since a later change would void the
  // signature.
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

  TestCertificates files{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  write_pem(files.ca_file, ca.get(), nullptr);
  write_pem(files.server_cert, server.get(), nullptr);
  write_pem(files.server_key, nullptr, server_key.get());
  return files;
}

}  // namespace tovr::test
