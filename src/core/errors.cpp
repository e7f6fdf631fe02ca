/*
 * Implements the exception tree. The base class composes the text shown to people from a code, a
 * detail and a message, and a subclass may fill each of them lazily on first access from an error
 * number, the system's text, a compression-library code or a message table. ErrorHolder flattens
 * any exception into plain strings plus its class name, so it can be stored, handed to another
 * thread and rethrown there.
 */
#include "core/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace tovr {

Exception::Exception(std::u16string code, std::u16string detail, std::u16string message)
    : code_(std::move(code)), detail_(std::move(detail)), message_(std::move(message)) {}

std::u16string_view Exception::class_name() const { return u"Exception"; }

void Exception::fill_code(std::u16string&) const {}
void Exception::fill_detail(std::u16string&) const {}
void Exception::fill_message(std::u16string&) const {}

void Exception::fill() const {
  // Each bit is set before its filler runs, so a filler that reads an accessor gets the field as
  // it stands instead of recursing. The code is filled first, so message fillers can read it.
  if (!(filled_ & 1)) {
    filled_ |= 1;
    fill_code(code_);
  }
  if (!(filled_ & 2)) {
    filled_ |= 2;
    fill_detail(detail_);
  }
  if (!(filled_ & 4)) {
    filled_ |= 4;
    fill_message(message_);
  }
}

const std::u16string& Exception::code() const {
  fill();
  return code_;
}
const std::u16string& Exception::detail() const {
  fill();
  return detail_;
}
const std::u16string& Exception::message() const {
  fill();
  return message_;
}

std::u16string Exception::full_text() const {
  fill();
  std::u16string text;
  // Example: a ZipError "OtherError" with return code -2 and no library message fills message
  // "zlib error" and detail "-2", giving "zlib error: -2". With no message, the class name and
  // code lead, as in "OSError/0x00000002".
  if (message_.empty()) {
    text = class_name();
    if (!code_.empty()) {
      if (!text.empty()) text += u'/';
      text += code_;
    }
  } else {
    text = message_;
  }
  if (!detail_.empty()) {
    text += u": ";
    text += detail_;
  }
  return text;
}

std::string Exception::full_text_utf8() const { return to_system_utf8(full_text()); }

StdError::StdError(const std::exception& e) : Exception({}, {}, from_system_utf8(e.what())) {}

OSError::OSError(std::u16string detail, int error_number, std::u16string message)
    : Exception({}, std::move(detail), std::move(message)),
      error_number_(error_number ? error_number : errno) {}

void OSError::fill_code(std::u16string& code) const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(error_number_));
  code = widen(buf);
}

void OSError::fill_message(std::u16string& message) const {
  if (message.empty()) message = system_error_text(error_number_);
}

std::u16string system_error_text(int error_number) {
  char buf[256];
  // GNU strerror_r answers with a pointer that may or may not be buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  // An empty text, or one starting with "Unknown error", means the system has no text for the
  // number.
  if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0) return {};
  std::string s(text);
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
  return from_system_utf8(s);
}

namespace zlib {
ZipError::ZipError(std::u16string code, int return_code, const char* library_message)
    : Exception(code),
      code_word_(std::move(code)),
      return_code_(return_code),
      library_message_(library_message ? library_message : ""),
      has_library_message_(library_message != nullptr) {}

void ZipError::fill_detail(std::u16string& detail) const {
  // Only "OtherError" carries the library's return code as its detail.
  if (code_word_ == u"OtherError") detail = to_decimal_signed(return_code_);
}

void ZipError::fill_message(std::u16string& message) const {
  if (code_word_ == u"DataError")
    message = u"zlib data is corrupt";
  else if (has_library_message_)
    message = from_system_utf8(library_message_);
  else
    message = u"zlib error";
}
}  // namespace zlib

void raise_zip_error(int return_code, const char* stream_message) {
  constexpr int kMemoryError = -4;  // Z_MEM_ERROR
  constexpr int kDataError = -3;    // Z_DATA_ERROR
  if (return_code == kMemoryError) throw OutOfMemory();
  if (return_code == kDataError) throw zlib::ZipError(u"DataError", 0, nullptr);
  throw zlib::ZipError(u"OtherError", return_code, stream_message);
}

namespace wallet {
void WalletError::fill_message(std::u16string& message) const {
  static constexpr ErrorText kMessages[] = {
      {error_code::kInvalidKey, u"Incorrect Master Password"},
      {error_code::kHigherVersion,
       u"Wallet Data is saved by higher version. Please upgrade to the latest version."},
      {error_code::kInvalidDatabase, u"Database is corrupt"},
      {error_code::kEmptyName, u"Empty name is not allowed"},
      {error_code::kTooManyFields, u"Too many fields"},
      {error_code::kTypeNameExists, u"Type with the same name already exists"},
      {error_code::kDatabaseModified, u"Sync was canceled because data was modified while syncing"},
  };
  // Codes outside the table leave the message empty, so full_text shows "WalletError/" and the
  // code.
  message = error_text(kMessages, code());
}
}  // namespace wallet

void ErrorHolder::clear() {
  held_class_.clear();
  held_full_text_.clear();
  // Resetting the base clears all three fields and their filled bits, and the empty held class
  // makes is_empty true.
  static_cast<Exception&>(*this) = Exception();
}

void ErrorHolder::assign(const Exception& e) {
  if (&e == this) return;
  // Running the accessors fills e's lazy fields, so the copy is complete.
  Exception copy(e.code(), e.detail(), e.message());
  // All three fields are marked filled, so the holder keeps exactly the strings read from e.
  copy.filled_ = 7;
  std::u16string cls(e.class_name());
  std::u16string full = e.full_text();
  static_cast<Exception&>(*this) = copy;
  held_class_ = std::move(cls);
  held_full_text_ = std::move(full);
}

void ErrorHolder::rethrow_if_set() const {
  if (is_empty()) return;
  // The held class name decides this, so a cancellation is rethrown as a real OperationCanceled
  // that handlers catch by type. Anything else is thrown as an ErrorHolder.
  if (is_cancellation(*this)) throw OperationCanceled();
  throw *this;
}

}  // namespace tovr
