#pragma once
#include <string>

namespace tovr::test {

/// Files of a certificate authority made at test time and of a server certificate it signed
/// for "localhost" and 127.0.0.1 (EC P-256, valid from an hour ago for a day).
struct TestCertificates {
  std::string ca_file;      // ca.pem
  std::string server_cert;  // server.pem
  std::string server_key;   // server.key
};

/// Writes ca.pem, server.pem and server.key into folder. Throws std::runtime_error.
TestCertificates make_test_certificates(const std::string& folder);

}  // namespace tovr::test
