#pragma once
// The flat JSON object: an ordered map from key to text value. Every service body, task
// parameter, queued event and the stored account state is one. The reader accepts only an object
// at the top level, keeps every value as text (numbers and booleans as spelled, null as empty),
// and skips nested objects and arrays; the writer writes every value as a JSON string.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace tovr::service {

/// Protocol errors of the client side: "InvalidEncoding", "ParameterRequired" (detail: the key),
/// "JSONTokenExpected" (detail: what was expected), "JSONSyntaxError" (detail: the word or empty).
class ClientError : public Exception {
 public:
  static constexpr std::u16string_view kInvalidEncoding = u"InvalidEncoding";
  static constexpr std::u16string_view kParameterRequired = u"ParameterRequired";
  static constexpr std::u16string_view kJsonTokenExpected = u"JSONTokenExpected";
  static constexpr std::u16string_view kJsonSyntaxError = u"JSONSyntaxError";
  explicit ClientError(std::u16string_view code, std::u16string detail = {})
      : Exception(std::u16string(code), std::move(detail)) {}
  std::u16string_view class_name() const override { return u"ClientError"; }

 protected:
  void fill_message(std::u16string& message) const override;
};

class JsonObject {
 public:
  using Map = std::map<std::u16string, std::u16string, std::less<>>;

  JsonObject() = default;
  JsonObject(std::initializer_list<Map::value_type> entries) : entries_(entries) {}

  void set_text(std::u16string_view key, std::u16string_view text);
  /// Stored as unsigned decimal: -1 is stored as "4294967295".
  void set_int(std::u16string_view key, std::int32_t value);
  void set_bool(std::u16string_view key, bool value);

  /// With optional, a missing key reads as empty; otherwise it throws "ParameterRequired".
  std::u16string get_text(std::u16string_view key, bool optional = true) const;
  /// Skips leading white space, then adds decimal digits in wrapping 32-bit arithmetic.
  std::int32_t get_int(std::u16string_view key, bool optional = true) const;
  /// False for empty, "0", "false", "False", "FALSE"; true for anything else.
  bool get_bool(std::u16string_view key, bool optional = true) const;

  bool has(std::u16string_view key) const { return entries_.find(key) != entries_.end(); }
  /// Space-separated keys. any: at least one present; otherwise all present (and the list
  /// not empty).
  bool has_keys(std::u16string_view keys, bool any = false) const;
  /// this[key] = source.get_text(key, optional) for each space-separated key.
  void copy_keys(const JsonObject& source, std::u16string_view keys, bool optional = true);
  void remove_key(std::u16string_view key);

  /// Clears the object and reads it from UTF-8 JSON text; throws ClientError.
  void parse_json(std::string_view text);
  /// Compact UTF-8 JSON text, keys in order, every value a string.
  std::string to_json() const;

  const Map& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  /// Overwrites every value (core/wipe.h), then empties the object: for parameters and answers
  /// that carried a password or a key.
  void wipe();
  bool operator==(const JsonObject& other) const = default;

 private:
  Map entries_;
};

/// Boolean texts are read leniently everywhere: empty, "0" and the three spellings of false are
/// false; anything else is true.
bool text_to_bool(std::u16string_view text);
/// Leading white space skipped, then decimal digits in wrapping 32-bit arithmetic; no sign.
std::int32_t text_to_int(std::u16string_view text);

}  // namespace tovr::service
