#pragma once
// One tovrin-service for a whole test program: HTTPS on 127.0.0.1 with a development CA made at
// start, an update folder with a signed installer, and test accounts made on demand.
#include <string>

#include "server/test_client.h"

namespace tovr::test {

struct SharedService {
  std::string url;
  std::string ca;          // the CA file to trust
  std::string data_dir;    // the service's data folder
  std::string public_key;  // base64 of the update signing key's public half
  std::string installer;   // the published installer's bytes
  std::string installer_name;
};

/// Starts the service on first use; it is stopped when the test program ends.
const SharedService& shared_service();

/// A user name no other test of this run uses ("prefix-N@example.com").
std::string unique_user(const std::string& prefix);

/// A client of a new account of the shared service, with a token.
TestClient new_account_client(const std::string& prefix, Login* login = nullptr);

/// Shorthand for a JSON object with text values.
service::JsonObject json(std::initializer_list<std::pair<const char*, std::string>> fields);

}  // namespace tovr::test
