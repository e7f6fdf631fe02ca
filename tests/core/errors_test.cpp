/*
 * Checks how the exception types build full_text from class name, code, message and detail. Checks
 * how ErrorHolder stores a caught error and rethrows it, and how zlib return codes and standard
 * exceptions are turned into these types.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/json.h"

namespace tovr {
namespace {

TEST(Errors, FullTextComposition) {
  struct Case {
    const char* what;
    std::u16string text;
    std::u16string expected;
  };
  // When a code is in the table, full_text is its message, with ": detail" added when there is a
  // detail. A code outside the table gives "Class/Code". An OSError without system text shows its
  // number as eight hex digits, followed by the context.
  const Case cases[] = {
      {"wallet code with message", wallet::WalletError(u"TooManyFields").full_text(),
       u"Too many fields"},
      {"wallet code with detail", wallet::WalletError(u"InvalidDatabase", u"wallet.db").full_text(),
       u"Database is corrupt: wallet.db"},
      {"wallet code outside the table", wallet::WalletError(u"Strange").full_text(),
       u"WalletError/Strange"},
      {"canceled", OperationCanceled().full_text(), u"OperationCanceled"},
      {"internal", InternalError(u"MemData readonly").full_text(), u"MemData readonly"},
      {"zip other", zlib::ZipError(u"OtherError", -2, nullptr).full_text(), u"zlib error: -2"},
      {"zip other with library text", zlib::ZipError(u"OtherError", -2, "stream error").full_text(),
       u"stream error: -2"},
      {"zip data", zlib::ZipError(u"DataError", 0, nullptr).full_text(), u"zlib data is corrupt"},
      {"os error without system text", OSError(u"ctx", 0x7ABC).full_text(),
       u"OSError/0x00007abc: ctx"},
      {"os error without text or detail", OSError({}, 0x7ABC).full_text(), u"OSError/0x00007abc"},
      {"client error", service::ClientError(u"ParameterRequired", u"token").full_text(),
       u"Required parameter missing: token"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(Errors, FileErrorUsesSystemTextAndPath) {
  file::FileError e(u"/no/such", ENOENT);
  EXPECT_EQ(e.class_name(), u"FileError");
  // The code is the error number written as eight hex digits.
  EXPECT_EQ(e.code(), u"0x00000002");
  EXPECT_EQ(e.full_text(), u"No such file or directory: /no/such");
}

// An OSError built without a number takes errno at construction, so errno has to be set just
// before.
TEST(Errors, ZeroErrorNumberTakesErrno) {
  errno = EACCES;
  OSError e(u"x");
  EXPECT_EQ(e.error_number(), EACCES);
}

// Counts each fill_code call, so a test can see how often the code is computed.
class CountingError : public Exception {
 public:
  mutable int code_fills = 0;
  std::u16string_view class_name() const override { return u"CountingError"; }

 protected:
  void fill_code(std::u16string& code) const override {
    ++code_fills;
    code = u"Counted";
  }
};

// The code is filled in on first use and then kept: two code() calls and a full_text() make one
// fill.
TEST(Errors, LazyFillRunsOnce) {
  CountingError e;
  EXPECT_EQ(e.code(), u"Counted");
  EXPECT_EQ(e.code(), u"Counted");
  (void)e.full_text();
  EXPECT_EQ(e.code_fills, 1);
}

TEST(Errors, HolderCarriesClassCodeAndMessage) {
  ErrorHolder h;
  EXPECT_TRUE(h.is_empty());
  h.assign(wallet::WalletError(u"InvalidKey"));
  EXPECT_FALSE(h.is_empty());
  EXPECT_EQ(h.class_name(), u"WalletError");
  EXPECT_EQ(h.code(), u"InvalidKey");
  EXPECT_EQ(h.message(), u"Incorrect Master Password");
  EXPECT_EQ(h.full_text(), u"Incorrect Master Password");
  try {
    h.rethrow_if_set();
    FAIL() << "nothing thrown";
  } catch (const Exception& e) {
    EXPECT_EQ(e.class_name(), u"WalletError");
    EXPECT_EQ(e.code(), u"InvalidKey");
  }
  h.clear();
  EXPECT_TRUE(h.is_empty());
  EXPECT_NO_THROW(h.rethrow_if_set());
}

// A held cancellation comes back as an OperationCanceled, which a catch for that exact type takes.
TEST(Errors, HeldCancellationComesBackFresh) {
  ErrorHolder h(OperationCanceled{});
  EXPECT_THROW(h.rethrow_if_set(), OperationCanceled);
}

// -4 becomes OutOfMemory. -3 becomes DataError with return code 0 and the library text dropped.
// Any other code keeps the number and the text.
TEST(Errors, ZipReturnCodesMapToErrors) {
  EXPECT_THROW(raise_zip_error(-4, nullptr), OutOfMemory);
  try {
    raise_zip_error(-3, "ignored");
  } catch (const zlib::ZipError& e) {
    EXPECT_EQ(e.code(), u"DataError");
    EXPECT_EQ(e.return_code(), 0);
  }
  try {
    raise_zip_error(-2, "bad state");
  } catch (const zlib::ZipError& e) {
    EXPECT_EQ(e.code(), u"OtherError");
    EXPECT_EQ(e.full_text(), u"bad state: -2");
  }
}

TEST(Errors, StdErrorTakesDescription) {
  StdError e(std::runtime_error("ios_base::failbit set"));
  EXPECT_EQ(e.full_text(), u"ios_base::failbit set");
  // convert_std_errors turns a standard exception thrown inside the callable into a StdError.
  EXPECT_THROW(convert_std_errors([]() -> int { throw std::out_of_range("x"); }), StdError);
}

}  // namespace
}  // namespace tovr
