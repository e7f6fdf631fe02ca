#pragma once
// A service client for tests: it keeps the stored account state in a member (with the account
// rule the session applies), answers log-in questions from a table, and records every question.
#include <deque>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "service/account_info.h"
#include "service/tovr_client.h"

namespace tovr::service::testing {

/// One answer to a "login" question; cancel answers with OperationCanceled.
struct LoginAnswer {
  std::u16string username;
  std::u16string password;
  bool cancel = false;
};

struct Question {
  std::u16string type;
  JsonObject object;  // as it was asked
};

class TestClient : public TovrClient {
 public:
  using TovrClient::TovrClient;

  JsonObject stored;                // the stored account state
  std::deque<LoginAnswer> answers;  // taken in order; none left cancels
  std::vector<Question> questions;
  int authorized = 0;  // on_authorized calls

  /// The "login" questions only.
  std::vector<JsonObject> login_questions() const {
    std::vector<JsonObject> out;
    for (const Question& q : questions)
      if (q.type == u"login") out.push_back(q.object);
    return out;
  }

 protected:
  void ask_user(std::u16string_view type, JsonObject& object) override {
    questions.push_back({std::u16string(type), object});
    if (type != u"login") return;  // a server message is acknowledged
    if (answers.empty() || answers.front().cancel) throw OperationCanceled();
    object.set_text(u"username", answers.front().username);
    object.set_text(u"password", answers.front().password);
    answers.pop_front();
  }
  void set_auth_info(const JsonObject& info) override { apply_account_rule(stored, info); }
  void get_auth_info(JsonObject& info) override { copy_auth_info(stored, info); }
  void on_authorized() override {
    stored.set_text(u"auth_token", request_headers().at(u"Authorization"));
    ++authorized;
  }
};

}  // namespace tovr::service::testing
