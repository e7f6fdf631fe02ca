#pragma once
// One wallet as the load tools (tovrin-service-load, tovrin-service-abuse) play it: the wallet's
// requests over one reused connection (libcurl), with sign-up, log-in and token. Not part of the
// service.
#include <curl/curl.h>

#include <string>

#include "core/json.h"

namespace tovr::server::load {

class LoadWallet {
 public:
  /// `ca`: the CA file to trust (empty: the system's); `client_secret`: the service's.
  LoadWallet(std::string url, std::string ca, std::u16string client_secret);
  ~LoadWallet();
  LoadWallet(const LoadWallet&) = delete;
  LoadWallet& operator=(const LoadWallet&) = delete;

  /// The wallet's envelope: GET without a body, anything else as POST with a JSON body and the
  /// method override. A transport failure answers "Transport", a body that is not JSON "NotJson".
  /// `ms`: the request's time, when given.
  service::JsonObject call(const std::string& method, const std::string& path,
                           const service::JsonObject& params, double* ms = nullptr);
  /// Sign-up, log-in (a new session) and a token; after a log-in, call() is authorized.
  service::JsonObject sign_up(const std::u16string& user, const std::u16string& password,
                              double* ms = nullptr);
  service::JsonObject log_in(const std::u16string& user, const std::u16string& password,
                             double* ms = nullptr);
  service::JsonObject take_token(double* ms = nullptr);

  /// "Client <session>,<token>" after log_in and take_token.
  const std::string& authorization() const { return authorization_; }

 private:
  std::string url_;
  std::string ca_;
  std::u16string secret_;
  CURL* curl_;
  std::string authorization_;
  std::u16string authkey_;
};

}  // namespace tovr::server::load
