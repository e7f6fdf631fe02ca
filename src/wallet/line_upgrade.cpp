#include "wallet/line_upgrade.h"

#include <array>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "wallet/builtins.h"

namespace tovr::wallet {

namespace {

constexpr std::uint32_t kPasswordStyle = 0x100;
constexpr std::uint32_t kAccountStyle = 0x200;

// An integer field as object lines read it: hexadecimal up to "," or the end, any other
// character counting as the digit 0.
std::uint32_t read_hex_field(std::string_view field) {
  std::uint32_t value = 0;
  for (char c : field) {
    if (c == ',') break;
    int d = hex_digit(c);
    value = (value << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
  }
  return value;
}

std::string to_hex(std::uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[value & 15];
    value >>= 4;
  } while (value);
  std::string out;
  while (n) out.push_back(buf[--n]);
  return out;
}

// Older writers escaped each byte of a non-ASCII character as "\xHH"; now the bytes stand as
// they are. Escapes of ASCII units ("\x2c" for ",", "\x5c" for "\") stay.
void unescape_high_bytes(std::string& line) {
  if (line.find("\\x") == std::string::npos) return;
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
      int hi = hex_digit(line[i + 2]), lo = hex_digit(line[i + 3]);
      if (hi >= 8 && lo >= 0) {
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 3;
        continue;
      }
    }
    out.push_back(line[i]);
  }
  line = std::move(out);
}

struct Span {
  std::size_t begin, end;
};

// The fields of an object line. A "," at the very end closes the last field and starts none.
std::vector<Span> split_fields(std::string_view line) {
  std::vector<Span> fields;
  std::size_t pos = 0;
  for (;;) {
    std::size_t comma = line.find(',', pos);
    fields.push_back({pos, comma == std::string_view::npos ? line.size() : comma});
    if (comma == std::string_view::npos || comma + 1 >= line.size()) break;
    pos = comma + 1;
  }
  return fields;
}

std::uint32_t style_for_field(std::string_view type_name, std::string_view field_name) {
  static constexpr std::array<std::string_view, 5> kAccountNames = {
      "Account Number", "Card Number", "Policy Number", "Plate Number", "VIN"};
  static constexpr std::array<std::string_view, 8> kPasswordNames = {
      "Password",       "PIN",
      "Code",           "PIN/Code",
      "Security Code",  "Billing Zip Code",
      "License Number", "Passport Number"};
  for (auto name : kAccountNames)
    if (field_name == name) return kAccountStyle;
  for (auto name : kPasswordNames)
    if (field_name == name) return kPasswordStyle;
  if (field_name == "Number" && type_name == "Social Security") return kPasswordStyle;
  return 0;
}

// change time, icon, name, then a field name and its flags for each field.
void add_display_styles(std::string& line) {
  std::vector<Span> f = split_fields(line);
  if (f.size() < 4) return;
  std::string_view text(line);
  std::string_view type_name = text.substr(f[2].begin, f[2].end - f[2].begin);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t k = 3; k < f.size(); k += 2) {
    std::uint32_t style =
        style_for_field(type_name, text.substr(f[k].begin, f[k].end - f[k].begin));
    if (style == 0) continue;
    if (k + 1 < f.size()) {
      const Span& flags = f[k + 1];
      out.append(text.substr(copied, flags.begin - copied));
      out += to_hex(read_hex_field(text.substr(flags.begin, flags.end - flags.begin)) | style);
      copied = flags.end;
    } else {
      // The last field name has no flags after it (flags 0).
      out.append(text.substr(copied));
      if (f[k].end == line.size()) out.push_back(',');
      out += to_hex(style);
      copied = line.size();
    }
  }
  if (copied == 0) return;
  out.append(text.substr(copied));
  line = std::move(out);
}

// Records had no tags field: it goes in after the icon (the third field).
void insert_tags_field(std::string& line, std::size_t position) {
  std::size_t comma = 0;
  for (int i = 0; i < 3; ++i) {
    comma = line.find(',', i == 0 ? 0 : comma + 1);
    if (comma == std::string::npos) return;  // no fourth field
  }
  line.insert(comma + 1, position <= 5 ? "sample," : ",");
}

}  // namespace

void upgrade_line(std::uint16_t format_version, Kind kind, List which, std::size_t position,
                  std::string& line) {
  if (format_version >= kFirstCurrentLineVersion || holds_no_object(line)) return;
  unescape_high_bytes(line);
  if (format_version >= 16) return;

  const bool unchanged_builtin = which == kCommitted && read_hex_field(line) == 0;
  if (kind == kTypes) {
    if (unchanged_builtin && position < static_cast<std::size_t>(kBuiltinTypeCount))
      line = builtin_type_line(static_cast<int>(position));
    else
      add_display_styles(line);
  } else {
    if (unchanged_builtin && position < static_cast<std::size_t>(kSampleRecordCount))
      line = sample_record_line(static_cast<int>(position));
    else
      insert_tags_field(line, position);
  }
}

}  // namespace tovr::wallet
