#pragma once
// The error model. Every failure below the user interface is an exception of the tree rooted at
// tovr::Exception, thrown by value and caught by reference. An error is identified by its class
// name and, within the class, by a code word; it may carry a detail, and its message for people
// is worked out lazily (fill_code/fill_detail/fill_message run at most once each, on first use).
// full_text() composes what is shown to people.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tovr {

class Exception {
 public:
  explicit Exception(std::u16string code = {}, std::u16string detail = {},
                     std::u16string message = {});
  virtual ~Exception() = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  /// The class's own name ("WalletError"); every concrete class overrides it.
  virtual std::u16string_view class_name() const;

  /// Message (or class name "/" code when there is no message), then ": " and the detail.
  std::u16string full_text() const;
  /// full_text() as standard UTF-8, for terminals and logs.
  std::string full_text_utf8() const;

  const std::u16string& code() const;
  const std::u16string& detail() const;
  const std::u16string& message() const;

 protected:
  // Lazy fillers; each may write only the field it is given.
  virtual void fill_code(std::u16string& code) const;
  virtual void fill_detail(std::u16string& detail) const;
  virtual void fill_message(std::u16string& message) const;

 private:
  void fill() const;

  mutable std::u16string code_;
  mutable std::u16string detail_;
  mutable std::u16string message_;
  mutable unsigned filled_ = 0;  // bit 0 code, bit 1 detail, bit 2 message

  friend class ErrorHolder;
};

/// A programming or state error, made from its message.
class InternalError : public Exception {
 public:
  explicit InternalError(std::u16string message) : Exception({}, {}, std::move(message)) {}
  std::u16string_view class_name() const override { return u"InternalError"; }
};

class OutOfMemory : public Exception {
 public:
  std::u16string_view class_name() const override { return u"OutOfMemory"; }
};

class OperationCanceled : public Exception {
 public:
  static constexpr std::u16string_view kClassName = u"OperationCanceled";
  std::u16string_view class_name() const override { return kClassName; }
};

/// True for an OperationCanceled, also for a copy of one that crossed threads (ErrorHolder).
inline bool is_cancellation(const Exception& error) {
  return error.class_name() == OperationCanceled::kClassName;
}

/// A standard-library exception converted into the tree; message is its description.
class StdError : public Exception {
 public:
  explicit StdError(const std::exception& e);
  explicit StdError(std::u16string message) : Exception({}, {}, std::move(message)) {}
  std::u16string_view class_name() const override { return u"StdError"; }
};

/// An operating-system failure: code "0x%08x" of the error number, message the system's text
/// (empty when the system has none) unless one is given. A number of 0 takes errno at
/// construction.
class OSError : public Exception {
 public:
  explicit OSError(std::u16string detail, int error_number = 0, std::u16string message = {});
  std::u16string_view class_name() const override { return u"OSError"; }
  int error_number() const { return error_number_; }

 protected:
  void fill_code(std::u16string& code) const override;
  void fill_message(std::u16string& message) const override;

 private:
  int error_number_;
};

/// The system's text for an error number, or empty when it has none.
std::u16string system_error_text(int error_number);

namespace file {
class FileError : public OSError {
 public:
  static constexpr std::u16string_view kClassName = u"FileError";
  using OSError::OSError;
  std::u16string_view class_name() const override { return kClassName; }
};
}  // namespace file

namespace zlib {
/// Codes "DataError" (damaged compressed data) and "OtherError" (any other failure).
class ZipError : public Exception {
 public:
  ZipError(std::u16string code, int return_code, const char* library_message);
  std::u16string_view class_name() const override { return u"ZipError"; }
  int return_code() const { return return_code_; }

 protected:
  void fill_detail(std::u16string& detail) const override;
  void fill_message(std::u16string& message) const override;

 private:
  std::u16string code_word_;  // fillers must not re-enter the lazy fill through code()
  int return_code_;
  std::string library_message_;
  bool has_library_message_;
};
}  // namespace zlib

/// Converts a failing compression-library return code into an error: -4 is OutOfMemory,
/// -3 ZipError "DataError", anything else ZipError "OtherError" with the stream's message.
[[noreturn]] void raise_zip_error(int return_code, const char* stream_message);

namespace wallet {
/// The codes of the wallet store's errors; WalletError's message table gives their texts. The
/// layers above raise WalletErrors with codes of their own, each from a subclass that knows their
/// messages (for example the sync engine's SyncError).
namespace error_code {
inline constexpr std::u16string_view kInvalidKey = u"InvalidKey";
inline constexpr std::u16string_view kHigherVersion = u"HigherVersion";
inline constexpr std::u16string_view kInvalidDatabase = u"InvalidDatabase";
inline constexpr std::u16string_view kEmptyName = u"EmptyName";
inline constexpr std::u16string_view kTooManyFields = u"TooManyFields";
inline constexpr std::u16string_view kTypeNameExists = u"TypeNameExists";
inline constexpr std::u16string_view kDatabaseModified = u"DatabaseModified";
}  // namespace error_code

/// The wallet's errors; the message comes from the code ("InvalidKey" -> "Incorrect Master
/// Password"), empty for codes outside the table. Subclasses (one per layer that adds codes) keep
/// the class name "WalletError" and extend the table.
class WalletError : public Exception {
 public:
  explicit WalletError(std::u16string_view code, std::u16string detail = {})
      : Exception(std::u16string(code), std::move(detail)) {}
  static constexpr std::u16string_view kClassName = u"WalletError";
  std::u16string_view class_name() const override { return kClassName; }

 protected:
  void fill_message(std::u16string& message) const override;
};

/// One code and its message, for the message tables of WalletError and its subclasses.
struct ErrorText {
  std::u16string_view code;
  std::u16string_view text;
};

/// The text of code in table, or empty.
template <std::size_t N>
std::u16string_view error_text(const ErrorText (&table)[N], std::u16string_view code) {
  for (const ErrorText& e : table)
    if (e.code == code) return e.text;
  return {};
}
}  // namespace wallet

/// A copy of any error that can cross threads: it answers with the class name, code, detail and
/// message of the error it was assigned from.
class ErrorHolder : public Exception {
 public:
  ErrorHolder() = default;
  explicit ErrorHolder(const Exception& e) { assign(e); }

  std::u16string_view class_name() const override { return held_class_; }
  void clear();
  void assign(const Exception& e);
  bool is_empty() const { return held_class_.empty(); }
  const std::u16string& held_full_text() const { return held_full_text_; }

  /// Nothing when empty; a fresh OperationCanceled when the held class is "OperationCanceled";
  /// otherwise throws a copy of this holder.
  void rethrow_if_set() const;

 private:
  std::u16string held_class_;
  std::u16string held_full_text_;
};

/// Runs f; a standard-library exception escaping it is rethrown as StdError.
template <typename F>
decltype(auto) convert_std_errors(F&& f) {
  try {
    return f();
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    throw StdError(e);
  }
}

}  // namespace tovr
