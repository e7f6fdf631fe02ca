/*
 * Turns the wallet's UTF-16 text into JSON string literals in UTF-8 and assembles JSON documents
 * in one buffer. JsonWriter keeps a stack with one flag per open object or array, plus an
 * after-key flag, and the two decide where commas go. Callers nest their begin and end calls
 * themselves and put a key before every value inside an object. finish returns the text with a
 * final line end.
 */
#include "cli/json_writer.h"

#include <cstdio>

namespace tovr::cli {

namespace {

void append_escape(std::string& out, char16_t unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
  out += buffer;
}

// UTF-8 in one to four bytes chosen by range. For U+00E9 the first byte is 0xC0|(0xE9>>6) = 0xC3,
// and the second is 0x80|(0xE9&0x3F) = 0xA9.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string json_string(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The five characters with short escapes are handled first. continue skips the general path
    // below.
    switch (unit) {
      case u'"':
        out += "\\\"";
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (unit < 0x20 || unit == 0x7F) {
      append_escape(out, unit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // A high half followed by a low half is one code point. 0xD83D then 0xDE00 gives 0x10000 +
      // (0x3D<<10) + 0x200 = 0x1F600, written as four bytes, and the low half is consumed.
      append_code_point(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_escape(out, unit);  // a half without its partner
    } else {
      append_code_point(out, unit);
    }
  }
  out += "\"";
  return out;
}

// Right after a key, the value takes no comma. Otherwise every element of the innermost container
// except the first gets a comma before it, and a top-level value gets none.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back()) out_ += ",";
    has_element_.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_ += "{";
  has_element_.push_back(false);
}

// Closing does not call before_value, so an empty container ends as {} and the next sibling still
// gets its comma from the parent's flag.
void JsonWriter::end_object() {
  out_ += "}";
  has_element_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_ += "[";
  has_element_.push_back(false);
}

void JsonWriter::end_array() {
  out_ += "]";
  has_element_.pop_back();
}

void JsonWriter::key(std::u16string_view name) {
  before_value();
  out_ += json_string(name);
  out_ += ":";
  after_key_ = true;
}

void JsonWriter::text(std::u16string_view value) {
  before_value();
  out_ += json_string(value);
}

void JsonWriter::number(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

}  // namespace tovr::cli
