/*
 * Keeps a flat map from text keys to text values and converts it to and from JSON. Every value is
 * stored as text: numbers keep their written form, true and false become those words, and null and
 * nested objects or arrays become empty text. to_json writes every value back as a quoted string.
 * The typed getters and setters translate only at the edges, through text_to_int, text_to_bool and
 * decimal text. Reader decodes the UTF-8 input byte by byte and stores each line feed in a string,
 * raw or escaped as \n, as CR LF; write_string folds that back to a single \n, so multi-line texts
 * survive a round trip.
 */
#include "core/json.h"

#include <algorithm>

#include "core/text.h"
#include "core/wipe.h"

namespace tovr::service {

void ClientError::fill_message(std::u16string& message) const {
  const std::u16string& c = code();
  // Codes not listed leave message as it was.
  if (c == kInvalidEncoding)
    message = u"Server response encoded incorrectly";
  else if (c == kParameterRequired)
    message = u"Required parameter missing";
  else if (c == kJsonTokenExpected)
    message = u"Token expected";
  else if (c == kJsonSyntaxError)
    message = u"Syntax error";
}

bool text_to_bool(std::u16string_view t) {
  // Only these five spellings are false; anything else, such as "no" or " 0", is true.
  return !(t.empty() || t == u"0" || t == u"false" || t == u"False" || t == u"FALSE");
}

std::int32_t text_to_int(std::u16string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == u'\t' || t[i] == u'\n' || t[i] == u'\r' || t[i] == u' ')) ++i;
  std::uint32_t value = 0;
  // Stops at the first non-digit and knows no sign: "-5" gives 0 and " 42x" gives 42. The
  // arithmetic wraps in 32 bits, and the cast turns "4294967295" back into -1, the form set_int
  // stores.
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) value = value * 10u + (t[i] - u'0');
  return static_cast<std::int32_t>(value);
}

void JsonObject::set_text(std::u16string_view key, std::u16string_view text) {
  auto it = entries_.find(key);
  if (it != entries_.end())
    it->second = text;
  else
    entries_.emplace(std::u16string(key), std::u16string(text));
}

void JsonObject::set_int(std::u16string_view key, std::int32_t value) {
  // A negative value is stored in its unsigned form, for example -1 as "4294967295", which get_int
  // reads back as -1.
  set_text(key, to_decimal(static_cast<std::uint32_t>(value)));
}

void JsonObject::set_bool(std::u16string_view key, bool value) {
  set_text(key, value ? u"true" : u"false");
}

std::u16string JsonObject::get_text(std::u16string_view key, bool optional) const {
  auto it = entries_.find(key);
  if (it != entries_.end()) return it->second;
  // A missing optional key and a key holding empty text give the same answer.
  if (!optional) throw ClientError(ClientError::kParameterRequired, std::u16string(key));
  return {};
}

std::int32_t JsonObject::get_int(std::u16string_view key, bool optional) const {
  return text_to_int(get_text(key, optional));
}

bool JsonObject::get_bool(std::u16string_view key, bool optional) const {
  return text_to_bool(get_text(key, optional));
}

namespace {
template <typename F>
void for_each_key(std::u16string_view keys, F&& f) {
  std::size_t start = 0;
  // start <= size lets the last key be visited even though no space follows it; empty pieces from
  // repeated, leading or trailing spaces are skipped.
  while (start <= keys.size()) {
    std::size_t end = keys.find(u' ', start);
    if (end == std::u16string_view::npos) end = keys.size();
    if (end > start) f(keys.substr(start, end - start));
    start = end + 1;
  }
}
}  // namespace

bool JsonObject::has_keys(std::u16string_view keys, bool any) const {
  bool some = false, all = true, listed = false;
  for_each_key(keys, [&](std::u16string_view k) {
    listed = true;
    if (has(k))
      some = true;
    else
      all = false;
  });
  // An empty list answers false in both modes; listed guards the all case.
  return any ? some : (listed && all);
}

void JsonObject::copy_keys(const JsonObject& source, std::u16string_view keys, bool optional) {
  // Keys are copied in order, so a missing required key throws after the earlier keys were already
  // set; a missing optional key is written as empty text.
  for_each_key(keys, [&](std::u16string_view k) { set_text(k, source.get_text(k, optional)); });
}

void JsonObject::wipe() {
  // Values are wiped before the map is cleared; keys are not.
  for (auto& entry : entries_) tovr::wipe(entry.second);
  entries_.clear();
}

void JsonObject::remove_key(std::u16string_view key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) entries_.erase(it);
}

// ---- reader ----

namespace {

class Reader {
 public:
  // Everything from the first NUL byte on is ignored.
  explicit Reader(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

  void parse(JsonObject::Map& out) {
    skip_space();
    if (at_end() || peek() != '{') throw ClientError(ClientError::kJsonTokenExpected, u"'{'");
    ++pos_;
    bool first = true;
    for (;;) {
      skip_space();
      if (at_end()) throw ClientError(ClientError::kJsonSyntaxError);
      // Only an object that is empty from the start may close here. After a comma a '}' fails the
      // quote check, so a trailing comma is an error.
      if (first && peek() == '}') return;
      first = false;
      if (peek() != '"') throw ClientError(ClientError::kJsonTokenExpected, u"'\"'");
      ++pos_;
      std::u16string key = read_string();
      skip_space();
      if (at_end()) throw ClientError(ClientError::kJsonSyntaxError);
      if (peek() != ':') throw ClientError(ClientError::kJsonTokenExpected, u"':'");
      ++pos_;
      skip_space();
      // A repeated key keeps its last value.
      out.insert_or_assign(std::move(key), read_value());
      skip_space();
      if (at_end()) throw ClientError(ClientError::kJsonSyntaxError);
      char c = text_[pos_++];
      // Text after the closing brace is not examined.
      if (c == '}') return;
      if (c != ',') throw ClientError(ClientError::kJsonSyntaxError);
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  void skip_space() {
    while (!at_end() && is_space(peek())) ++pos_;
  }

  // Decodes one code unit of the wallet's UTF-8 form; false at the end of the text (also when a
  // sequence is cut off by it).
  bool next_unit(char16_t& unit) {
    if (at_end()) return false;
    auto b = static_cast<unsigned char>(text_[pos_]);
    // Every lead byte from 0xE0 up is read as a three-byte form, and continuation bytes are taken
    // as they are. Example: bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    std::size_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : 3;
    if (text_.size() - pos_ < need) {
      pos_ = text_.size();
      return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data()) + pos_;
    if (need == 1)
      unit = char16_t(b);
    else if (need == 2)
      unit = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
    else
      unit = char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    pos_ += need;
    return true;
  }

  // After the opening quote.
  std::u16string read_string() {
    std::u16string s;
    char16_t c;
    for (;;) {
      // Copy a run of plain ASCII at once; the common case for base64 chunks.
      std::size_t run = pos_;
      while (run < text_.size()) {
        auto b = static_cast<unsigned char>(text_[run]);
        // Line feeds leave the fast path so that the CR LF rule below applies to them.
        if (b >= 0x80 || b == '"' || b == '\\' || b == '\n') break;
        ++run;
      }
      if (run > pos_) {
        s.append(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                 text_.begin() + static_cast<std::ptrdiff_t>(run));
        pos_ = run;
      }
      if (!next_unit(c)) throw ClientError(ClientError::kJsonTokenExpected, u"\"");
      if (c == u'"') return s;
      if (c == u'\\') {
        if (at_end()) throw ClientError(ClientError::kJsonTokenExpected, u"\"");
        char e = text_[pos_++];
        switch (e) {
          case 'b':
            c = 8;
            break;
          case 'f':
            c = 12;
            break;
          case 'n':
            c = u'\n';
            break;
          case 'r':
            c = u'\r';
            break;
          case 't':
            c = u'\t';
            break;
          case 'u': {
            unsigned v = 0;
            for (int k = 0; k < 4; ++k) {
              if (at_end()) throw ClientError(ClientError::kJsonTokenExpected, u"\"");
              // Any other character counts as the digit 0.
              v = v * 16 + unsigned(std::max(
                               0, hex_digit(char16_t(static_cast<unsigned char>(text_[pos_++])))));
            }
            s.push_back(char16_t(v));  // stored unchanged, even a line feed
            continue;
          }
          default:
            c = char16_t(static_cast<unsigned char>(e));
            break;
        }
      }
      // A line feed, raw or written as \n, is stored as CR LF; an escaped \r is stored alone.
      if (c == u'\n') s.push_back(u'\r');
      s.push_back(c);
    }
  }

  std::u16string read_value() {
    if (at_end()) throw ClientError(ClientError::kJsonSyntaxError);
    char c = peek();
    if (c == '"') {
      ++pos_;
      return read_string();
    }
    if ((c >= '0' && c <= '9') || c == '-') {
      std::size_t start = pos_++;
      while (!at_end() &&
             std::string_view("0123456789-+.eE").find(peek()) != std::string_view::npos)
        ++pos_;
      // The number is neither validated nor converted, and its characters are kept as written:
      // "-1.5e3" stays "-1.5e3".
      return widen(text_.substr(start, pos_ - start));
    }
    if (is_letter(c)) {
      std::string word;
      while (!at_end() && is_letter(peek())) word.push_back(ascii_lower(text_[pos_++]));
      if (word == "null") return {};
      if (word == "true" || word == "false") return widen(word);
      throw ClientError(ClientError::kJsonSyntaxError, widen(word));
    }
    if (c == '{' || c == '[') {
      // Nested objects and arrays are skipped, and their key holds empty text.
      skip_nested();
      return {};
    }
    throw ClientError(ClientError::kJsonTokenExpected, u"value");
  }

  void skip_nested() {
    char opening = text_[pos_++];
    // Braces and brackets are counted separately, and strings go through read_string so that a
    // bracket inside one is not counted. Example: [{"a":"]"}] returns after its last ']' with both
    // counters at 0. If the text runs out first, the method returns at the end and parse then
    // reports a syntax error.
    int braces = opening == '{' ? 1 : 0;
    int brackets = opening == '[' ? 1 : 0;
    while (!at_end()) {
      char c = text_[pos_++];
      if (c == '"') {
        read_string();
      } else if (c == '{') {
        ++braces;
      } else if (c == '[') {
        ++brackets;
      } else if (c == '}' || c == ']') {
        int& counter = c == '}' ? braces : brackets;
        if (--counter < 0) throw ClientError(ClientError::kJsonSyntaxError);
        bool matches = (c == '}') == (opening == '{');
        if (matches && braces == 0 && brackets == 0) return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

void write_string(std::string& out, std::u16string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0x80) {
      append_utf8(out, c);
    } else if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
      out += "\\n";
      ++i;
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c == u'"' || c == u'\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else {
      out.push_back(char(c));
    }
  }
  out.push_back('"');
}

}  // namespace

void JsonObject::parse_json(std::string_view text) {
  // The map is cleared first and filled in place, so after a parse error it holds the keys read
  // before the error.
  entries_.clear();
  Reader(text).parse(entries_);
}

std::string JsonObject::to_json() const {
  std::string out = "{";
  bool first = true;
  // Keys come out in the map's iteration order, and every value, numbers included, is written as a
  // quoted string.
  for (const auto& [key, value] : entries_) {
    if (!first) out.push_back(',');
    first = false;
    write_string(out, key);
    out.push_back(':');
    write_string(out, value);
  }
  out.push_back('}');
  return out;
}

}  // namespace tovr::service
