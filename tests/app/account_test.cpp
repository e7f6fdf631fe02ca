// What the window and the tool share about the account: the sign-up form's rules, the outcome of
// a server message's action, and the last sync time in the settings' file-time form.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/file_time.h"
#include "app/server_action.h"
#include "app/sign_up_rules.h"
#include "core/text.h"
#include "support/process_state.h"

namespace tovr::app {
namespace {

// The form takes exactly the addresses the service takes (the service's own suite has the full
// table of the rule).
TEST(SignUpRules, EmailAddressesAsTheServiceTakesThem) {
  const struct {
    std::u16string_view address;
    bool accepted;
  } cases[] = {
      {u"ann@example.com", true},
      {u"Ann@Example.COM", true},  // case does not matter
      {u"a.b_c-d+e@mail-1.example", true},
      {u"write to ann@example.com today", false},  // the whole entry is the address
      {u"ann@localhost", false},                   // the domain needs a dot
      {u"ann@@example.com", false},
      {u"@example.com", false},
      {u"ann@", false},
      {u"ann example.com", false},
      {u"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(email_address_accepted(c.address), c.accepted) << to_system_utf8(c.address);
}

TEST(SignUpRules, EntriesAreCheckedInTheFormsOrder) {
  const struct {
    std::u16string_view email, password, repeated;
    SignUpProblem problem;
  } cases[] = {
      {u"ann@example.com", u"123456", u"123456", SignUpProblem::kNone},
      {u"ann@example.com", u"12345", u"12345", SignUpProblem::kShortPassword},
      {u"ann@example.com", u"123456", u"123457", SignUpProblem::kPasswordsDiffer},
      {u"ann@example.com", u"1234", u"9", SignUpProblem::kShortPassword},  // length first
      {u"ann", u"1", u"2", SignUpProblem::kInvalidEmail},                  // address first
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_sign_up_entries(c.email, c.password, c.repeated), c.problem)
        << to_system_utf8(c.password);
  EXPECT_EQ(sign_up_problem_text(SignUpProblem::kInvalidEmail),
            u"This is not a valid email address.");
  EXPECT_EQ(sign_up_problem_text(SignUpProblem::kShortPassword),
            u"Your account password must be 6 characters or more.");
  EXPECT_EQ(sign_up_problem_text(SignUpProblem::kPasswordsDiffer), u"Passwords do not match");
  EXPECT_TRUE(sign_up_problem_text(SignUpProblem::kNone).empty());
}

TEST(ServerAction, OnlyOkContinuesTheLogInAndAnyUrlIsShown) {
  const struct {
    std::optional<std::u16string_view> action;  // nullopt: closed without a choice
    ServerActionOutcome outcome;
  } cases[] = {
      {std::nullopt, {false, u""}},
      {u"Try again$ok", {true, u""}},
      {u"Continue$OK@https://example.com/news", {true, u"https://example.com/news"}},
      {u"Later$Cancel", {false, u""}},
      {u"Upgrade$Visit@https://example.com/upgrade", {false, u"https://example.com/upgrade"}},
      {u"Read more@https://example.com/more", {false, u"https://example.com/more"}},
      {u"Reboot$Restart", {false, u""}},  // an unknown command gives the log-in up
  };
  for (const auto& c : cases) {
    std::optional<service::CWalletServerAction> chosen;
    if (c.action) chosen = service::parse_server_action(*c.action);
    EXPECT_EQ(server_action_outcome(chosen), c.outcome)
        << (c.action ? to_system_utf8(*c.action) : "closed");
  }
}

TEST(FileTime, TheLastSyncIsStoredAsLocalWallClockTime) {
  {
    // A zone an hour and a half east of UTC, whatever the machine's own.
    const tovr::test::EnvironmentGuard zone("TZ", "TST-1:30");
    ::tzset();

    Settings settings(DataFolder{u"/nonexistent", true});
    EXPECT_EQ(file_time_seconds(last_sync_time(settings)), std::nullopt);  // never
    const std::int64_t utc = 1'700'000'000;
    record_last_sync(settings, utc);
    EXPECT_EQ(file_time_seconds(last_sync_time(settings)), utc + 5400);
    // 1970-01-01 00:00 local time is 116444736000000000 units after 1601-01-01.
    EXPECT_EQ(local_file_time(-5400), (FileTime{0x019DB1DE, 0xD53E8000}));
    EXPECT_EQ(file_time_seconds({0x019DB1DE, 0xD53E8000}), 0);
  }
  ::tzset();  // the machine's own zone again
}

}  // namespace
}  // namespace tovr::app
