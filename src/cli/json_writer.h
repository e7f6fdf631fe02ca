#pragma once
// The JSON the tool prints with --json: standard JSON (RFC 8259) in UTF-8, nested objects and
// arrays. Texts round-trip exactly: characters are written as UTF-8, except the quotation mark,
// the backslash and control characters (escaped), and UTF-16 surrogate halves that do not form a
// pair, which are written as "\uXXXX" escapes of that unit, so a reader that keeps UTF-16 units
// gets back the very text the wallet holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovr::cli {

/// Builds one JSON document. Keys and values are checked for order only as far as needed to put
/// the commas: inside an object every value must follow a key().
class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::u16string_view name);
  void text(std::u16string_view value);
  void number(std::int64_t value);
  void boolean(bool value);
  void null();

  /// Shorthands for a key and its value.
  void field(std::u16string_view name, std::u16string_view value) {
    key(name);
    text(value);
  }
  void field(std::u16string_view name, std::int64_t value) {
    key(name);
    number(value);
  }
  void field_bool(std::u16string_view name, bool value) {
    key(name);
    boolean(value);
  }

  /// The document, with a final line end.
  std::string finish() const { return out_ + "\n"; }

 private:
  void before_value();

  std::string out_;
  // One entry per open object or array: whether it has an element already.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

/// A JSON string literal (with its quotation marks) for text.
std::string json_string(std::u16string_view text);

}  // namespace tovr::cli
