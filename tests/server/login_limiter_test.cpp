#include "server/login_limiter.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace tovr::server {
namespace {

TEST(LoginLimiter, AccountWindowSlides) {
  test::FakeClock clock;
  LoginLimiter limiter(3, 100, 900);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(limiter.wait_seconds("a", "addr"), 0);
    limiter.record_failure("a", "addr");
    clock.advance_ms(100'000);
  }
  // The first failure was 300 s ago: it leaves the window in 600 s.
  EXPECT_EQ(limiter.wait_seconds("a", "addr"), 600);
  EXPECT_EQ(limiter.wait_seconds("b", "addr"), 0);  // other accounts are not held up
  clock.advance_ms(599'000);
  EXPECT_EQ(limiter.wait_seconds("a", "addr"), 1);
  clock.advance_ms(1'000);
  EXPECT_EQ(limiter.wait_seconds("a", "addr"), 0);
  limiter.record_failure("a", "addr");  // back at three within the window
  EXPECT_GT(limiter.wait_seconds("a", "addr"), 0);
}

TEST(LoginLimiter, AddressLimitSpansAccounts) {
  test::FakeClock clock;
  LoginLimiter limiter(100, 4, 60);
  for (const char* account : {"a", "b", "c", "d"}) limiter.record_failure(account, "10.0.0.1");
  EXPECT_EQ(limiter.wait_seconds("e", "10.0.0.1"), 60);
  EXPECT_EQ(limiter.wait_seconds("e", "10.0.0.2"), 0);
  clock.advance_ms(60'000);
  EXPECT_EQ(limiter.wait_seconds("e", "10.0.0.1"), 0);
}

TEST(LoginLimiter, SuccessClearsTheAccountNotTheAddress) {
  test::FakeClock clock;
  LoginLimiter limiter(2, 3, 60);
  limiter.record_failure("a", "x");
  limiter.record_failure("a", "x");
  EXPECT_GT(limiter.wait_seconds("a", "y"), 0);
  limiter.record_success("a");
  EXPECT_EQ(limiter.wait_seconds("a", "y"), 0);
  limiter.record_failure("b", "x");
  EXPECT_GT(limiter.wait_seconds("c", "x"), 0);  // the address has three failures
}

TEST(LoginLimiter, ReservationsCountAtOnceAndSuccessGivesThemBack) {
  test::FakeClock clock;
  LoginLimiter limiter(2, 3, 60);
  // Two log-ins in progress for "a" use up its failures before either password is checked.
  LoginLimiter::Reservation first = limiter.reserve("a", "x");
  LoginLimiter::Reservation second = limiter.reserve("a", "x");
  EXPECT_EQ(first.wait, 0);
  EXPECT_EQ(second.wait, 0);
  EXPECT_EQ(limiter.reserve("a", "y").wait, 60);
  // One succeeds: the account is clear again, and the address keeps only the real failure.
  limiter.succeeded(first, "a", "x");
  EXPECT_EQ(limiter.reserve("a", "y").wait, 0);  // the address "x" is untouched by this one
  EXPECT_EQ(limiter.reserve("b", "x").wait, 0);  // "x": the failed one and this one
  EXPECT_EQ(limiter.reserve("c", "x").wait, 0);
  EXPECT_EQ(limiter.reserve("d", "x").wait, 60);
}

}  // namespace
}  // namespace tovr::server
