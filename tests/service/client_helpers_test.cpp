// The pure pieces of the service client: digests, server messages and their actions, the
// account rule and proxy credentials.
#include <gtest/gtest.h>

#include "core/text.h"
#include "service/account_info.h"
#include "service/digest.h"
#include "service/proxy_credentials.h"
#include "service/server_message.h"

namespace tovr::service {
namespace {

TEST(RequestDigest, Sha1OfTheConcatenatedPerUnitUtf8) {
  struct Case {
    std::initializer_list<std::u16string_view> texts;
    const char16_t* hex;
  };
  const Case cases[] = {
      {{u"a", u"bc"}, u"a9993e364706816aba3e25717850c26c9cd0d89d"},  // SHA-1("abc")
      {{u"abc"}, u"a9993e364706816aba3e25717850c26c9cd0d89d"},
      {{u"1700000000", u"wallet", u"k\u00e9y"}, u"12a5e89af66d312edd8678659e44860236a1fcbe"},
      // A surrogate pair is two three-byte units, not the four bytes of standard UTF-8
      // (9c533688a979a858cbd6a43c9f91aba624651f18).
      {{u"\U0001F600"}, u"b22cae712bf8217cfb84bf740a6f96faecff509f"},
  };
  // Each case states only concatenation matters: splitting texts differently gives the same
  // digest.
  for (const Case& c : cases) EXPECT_EQ(request_digest(c.texts), c.hex);
}

// Lets the case tables build expected objects inline from brace lists.
JsonObject message_object(std::initializer_list<JsonObject::Map::value_type> entries) {
  return JsonObject(entries);
}

TEST(ServerMessage, SplitAtVerticalTabs) {
  struct Case {
    const char* what;
    std::u16string text;
    JsonObject expected;
  };
  // Eleven action fields follow reason, title and message; only action0 to action9 are kept.
  const std::u16string ten_actions =
      u"r\vt\vm\va0\va1\va2\va3\va4\va5\va6\va7\va8\va9\va10-is-one-too-many";
  JsonObject all_ten{{u"reason", u"r"}, {u"title", u"t"}, {u"message", u"m"}};
  for (int i = 0; i < 10; ++i)
    all_ten.set_text(u"action" + to_decimal(static_cast<std::uint32_t>(i)),
                     u"a" + to_decimal(static_cast<std::uint32_t>(i)));
  // The first three fields become reason, title and message, each empty when absent. Later fields
  // become action0, action1 and so on, until an empty field or the tenth action.
  const Case cases[] = {
      {"two actions", u"Maintenance\vUpdate\vBack at six.\vOK$OK\vMore$Visit@https://example.com/x",
       message_object({{u"reason", u"Maintenance"},
                       {u"title", u"Update"},
                       {u"message", u"Back at six."},
                       {u"action0", u"OK$OK"},
                       {u"action1", u"More$Visit@https://example.com/x"}})},
      {"no actions", u"r\vt\vm",
       message_object({{u"reason", u"r"}, {u"title", u"t"}, {u"message", u"m"}})},
      {"missing fields are empty", u"only a reason",
       message_object({{u"reason", u"only a reason"}, {u"title", u""}, {u"message", u""}})},
      {"empty text", u"", message_object({{u"reason", u""}, {u"title", u""}, {u"message", u""}})},
      {"an empty field ends the actions", u"r\vt\vm\va0\v\va2",
       message_object(
           {{u"reason", u"r"}, {u"title", u"t"}, {u"message", u"m"}, {u"action0", u"a0"}})},
      {"a trailing tab adds nothing", u"r\vt\vm\va0\v",
       message_object(
           {{u"reason", u"r"}, {u"title", u"t"}, {u"message", u"m"}, {u"action0", u"a0"}})},
      {"ten actions at most", ten_actions, all_ten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JsonObject split = split_server_message(c.text);
    EXPECT_EQ(split, c.expected);
    // Reading the asked object back gives the same fields and actions.
    const ServerMessage read = read_server_message(split);
    EXPECT_EQ(read.reason, c.expected.get_text(u"reason"));
    EXPECT_EQ(read.title, c.expected.get_text(u"title"));
    EXPECT_EQ(read.message, c.expected.get_text(u"message"));
    // Subtracting the three header fields leaves the number of actions.
    EXPECT_EQ(read.actions.size(), c.expected.size() - 3);
  }
}

TEST(ServerMessage, ReadingStopsAtTheFirstMissingOrEmptyAction) {
  // action1 is missing, so action2 is never reached; absent title and message read as empty.
  const JsonObject gap{{u"reason", u"r"}, {u"action0", u"a"}, {u"action2", u"c"}};
  EXPECT_EQ(read_server_message(gap), (ServerMessage{u"r", u"", u"", {u"a"}}));
  const JsonObject empty{{u"action0", u"a"}, {u"action1", u""}, {u"action2", u"c"}};
  EXPECT_EQ(read_server_message(empty).actions, std::vector<std::u16string>{u"a"});
}

TEST(ServerMessage, ActionParts) {
  struct Case {
    const char16_t* text;
    CWalletServerAction expected;
  };
  // The text splits at the first "$" into label and rest. The rest splits at its first "@" into
  // command and argument. So the later "@" in the second case stays inside the argument.
  const Case cases[] = {
      {u"Close$OK", {u"Close", u"OK", u""}},
      {u"Read more$Visit@https://example.com/a@b",
       {u"Read more", u"Visit", u"https://example.com/a@b"}},
      // Without "$" the text before the "@" is both label and command.
      {u"Visit@https://example.com", {u"Visit", u"Visit", u"https://example.com"}},
      {u"Cancel", {u"Cancel", u"Cancel", u""}},
      // An "@" before the "$" belongs to the label.
      {u"me@home$OK", {u"me@home", u"OK", u""}},
      {u"Go$@https://x", {u"Go", u"", u"https://x"}},
      {u"", {u"", u"", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.text));
    EXPECT_EQ(parse_server_action(c.text), c.expected);
  }
}

TEST(AccountRule, AnotherAccountIsRefusedAndNothingChanges) {
  const JsonObject fresh{{u"username", u"new@example.com"},
                         {u"userid", u"8"},
                         {u"session", u"s-new"},
                         {u"authkey", u"k-new"}};
  struct Case {
    const char* what;
    JsonObject stored;
    bool accepted;
  };
  // The rule accepts an empty store, a signed-out store whose values are empty, or the same
  // username and userid. It refuses a different account.
  const Case cases[] = {
      {"not signed in", {}, true},
      {"signed-out copy with empty values",
       {{u"username", u""},
        {u"userid", u""},
        {u"session", u""},
        {u"authkey", u""},
        {u"auth_token", u""}},
       true},
      {"same account, new session",
       {{u"username", u"new@example.com"},
        {u"userid", u"8"},
        {u"session", u"s-old"},
        {u"authkey", u"k-old"}},
       true},
      {"another account",
       {{u"username", u"old@example.com"},
        {u"userid", u"7"},
        {u"session", u"s-old"},
        {u"authkey", u"k-old"},
        {u"auth_token", u"Client s-old,t-old"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JsonObject stored = c.stored;
    if (c.accepted) {
      apply_account_rule(stored, fresh);
      // On acceptance the four account fields all take the fresh values, session and authkey
      // included.
      for (const char16_t* key : {u"username", u"userid", u"session", u"authkey"})
        EXPECT_EQ(stored.get_text(key), fresh.get_text(key));
      // Other keys (the old token among them) are not the rule's business.
      EXPECT_EQ(stored.has(u"auth_token"), c.stored.has(u"auth_token"));
    } else {
      try {
        apply_account_rule(stored, fresh);
        ADD_FAILURE() << "accepted";
      } catch (const wallet::WalletError& e) {
        EXPECT_EQ(e.code(), u"AccountDifferent");
        EXPECT_EQ(e.message(), u"Entered Tovrin account is different from the current one");
      }
      // On refusal the stored object is left exactly as it was.
      EXPECT_EQ(stored, c.stored);
    }
  }
}

TEST(AccountRule, AnIncompleteAnswerChangesNothing) {
  JsonObject stored{{u"username", u"a@example.com"}};
  const JsonObject before = stored;
  // authkey is absent, so the rule reports it by name before changing anything.
  const JsonObject incomplete{
      {u"username", u"a@example.com"}, {u"userid", u"3"}, {u"session", u"s"}};
  try {
    apply_account_rule(stored, incomplete);
    ADD_FAILURE() << "accepted";
  } catch (const ClientError& e) {
    EXPECT_EQ(e.code(), u"ParameterRequired");
    EXPECT_EQ(e.detail(), u"authkey");
  }
  EXPECT_EQ(stored, before);
}

TEST(AccountRule, AuthInfoCopiesOnlyTheAccountFieldsPresent) {
  const JsonObject stored{{u"username", u"a@example.com"},
                          {u"session", u"s"},
                          {u"auth_token", u"Client s,t"},
                          {u"proxy_auth", u"secret"},
                          {u"dbv_server", u"4"}};
  JsonObject out;
  // Only account keys present in stored are copied; proxy_auth and dbv_server stay behind, and
  // absent userid or authkey are not added.
  copy_auth_info(stored, out);
  EXPECT_EQ(out, (JsonObject{{u"username", u"a@example.com"},
                             {u"session", u"s"},
                             {u"auth_token", u"Client s,t"}}));
}

TEST(ProxyCredentials, EncodeAndSplitAtTheFirstColon) {
  struct Case {
    ProxyLogin login;
    const char16_t* encoded;
  };
  const Case cases[] = {
      {{u"user", u"pa:ss"}, u"dXNlcjpwYTpzcw=="},
      {{u"j\u00fcrg", u"p\u00e4ss"}, u"asO8cmc6cMOkc3M="},
      {{u"", u""}, u"Og=="},
  };
  // Encoding then decoding must round-trip. Decoding splits at the first colon, so a colon inside
  // the password survives.
  for (const Case& c : cases) {
    EXPECT_EQ(encode_proxy_credentials(c.login.username, c.login.password), c.encoded);
    EXPECT_EQ(decode_proxy_credentials(c.encoded), c.login);
  }
  // Empty input gives an empty login; decoded text with no colon becomes the username with an
  // empty password.
  EXPECT_EQ(decode_proxy_credentials(u""), ProxyLogin{});
  EXPECT_EQ(decode_proxy_credentials(u"dXNlcg=="), (ProxyLogin{u"user", u""}));  // "user"
}

}  // namespace
}  // namespace tovr::service
