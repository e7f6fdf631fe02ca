/*
 * Turns the words a user types into wallet ids, field indexes and field settings. Ids are written
 * as "#" plus the unsigned decimal of the stored number. Record and type names are compared with
 * the escaped form they have in stored lines. Fields are matched by exact name, with a
 * case-insensitive fallback, and field kinds and styles are accepted by word or by index. A miss
 * throws NotFoundError or UsageError, and the message lists the candidates where there are any.
 */
#include "cli/lookup.h"

#include <array>
#include <vector>

#include "cli/cli_errors.h"
#include "core/text.h"
#include "wallet/object_line.h"

namespace tovr::cli {

namespace {

using wallet::FieldKind;
using wallet::FieldStyle;

// Each word's position is cast to and from FieldKind, so the order here is the enumeration's
// order.
constexpr std::array<std::u16string_view, 6> kKindWords = {u"text",  u"phone",   u"url",
                                                           u"email", u"address", u"number"};
// The same holds for FieldStyle; HideAll is handled outside this table.
constexpr std::array<std::u16string_view, 4> kStyleWords = {u"normal", u"password", u"account",
                                                            u"hidden"};

// A name in the form it has inside a stored line (escaped, per-unit UTF-8), not folded.
std::string line_form(std::u16string_view name) {
  std::string out;
  // LineWriter produces the escaped form, so a name can be compared with a stored field without
  // decoding every line.
  wallet::LineWriter(out).text(name);
  return out;
}

std::u16string quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

// A linear scan of ids.
bool contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  for (std::int32_t listed : ids)
    if (listed == id) return true;
  return false;
}

}  // namespace

std::u16string id_text(std::int32_t id) {
  // Shown unsigned, so -1 prints as #4294967295, which parse_id reads back as -1.
  return u"#" + to_decimal(static_cast<std::uint32_t>(id));
}

std::optional<std::int32_t> parse_id(std::u16string_view text) {
  // Needs "#" and 1 to 10 more characters. Ten digits cannot overflow the 64-bit accumulator, and
  // values above 32 bits are refused below.
  if (text.size() < 2 || text.size() > 11 || text[0] != u'#') return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t c : text.substr(1)) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  // The value wraps through uint32, so "#4294967295" gives -1, which matches id_text.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t find_record(wallet::WalletDB& db, std::u16string_view name_or_id) {
  const std::vector<std::int32_t>& ids = db.ids(wallet::kRecords);
  if (auto id = parse_id(name_or_id)) {
    // Id 0 is refused even when it is listed.
    if (!contains(ids, *id) || *id == 0)
      throw NotFoundError(u"There is no record " + std::u16string(name_or_id));
    return *id;
  }
  // Names are compared exactly and case-sensitively, in stored line form.
  const std::string wanted = line_form(name_or_id);
  std::vector<std::int32_t> matches;
  for (std::int32_t id : ids) {
    const std::string& line = db.object_line(wallet::kRecords, id);
    if (wallet::line_field(line, wallet::record_field::kName) == wanted) matches.push_back(id);
  }
  if (matches.empty()) throw NotFoundError(u"There is no record named " + quoted(name_or_id));
  // A name shared by several records is refused rather than guessed. Every matching id is listed
  // and the first is suggested.
  if (matches.size() > 1) {
    std::u16string list;
    for (std::int32_t id : matches) list += (list.empty() ? u"" : u", ") + id_text(id);
    throw NotFoundError(u"Several records are named " + quoted(name_or_id) + u" (" + list +
                        u"); name one by its id, for example " + id_text(matches.front()));
  }
  return matches.front();
}

std::int32_t find_type(wallet::WalletDB& db, std::u16string_view name_or_id) {
  if (auto id = parse_id(name_or_id)) {
    // -1 needs no stored type; it stands for unassigned.
    if (*id == -1) return -1;
    if (*id == 0 || !contains(db.ids(wallet::kTypes), *id))
      throw NotFoundError(u"There is no record type " + std::u16string(name_or_id));
    return *id;
  }
  if (!name_or_id.empty()) {
    // A nonzero result counts as found. The lookup comes before the word unassigned, so a type
    // actually named unassigned wins.
    if (std::int32_t id = db.find_type_by_name(line_form(name_or_id))) return id;
  }
  // "unassigned", in any ASCII case, selects -1 when no type has that name.
  if (ascii_lower(name_or_id) == u"unassigned") return -1;
  throw NotFoundError(u"There is no record type named " + quoted(name_or_id));
}

// An exact name wins first. Failing that, a case-insensitive match is used only if it is unique,
// so "url" finds "URL" unless "Url" also exists.
std::size_t find_field(const wallet::RecordType& type, std::u16string_view name) {
  const std::size_t count = type.field_count();
  for (std::size_t i = 0; i < count; ++i)
    if (type.field_name(i) == name) return i;
  std::optional<std::size_t> found;
  bool several = false;
  const std::u16string folded = ascii_lower(name);
  for (std::size_t i = 0; i < count; ++i) {
    if (ascii_lower(type.field_name(i)) != folded) continue;
    // Becomes true on every folded match after the first, so two or more matches leave it true.
    several = found.has_value();
    found = i;
  }
  if (found && !several) return *found;
  std::u16string names;
  for (std::size_t i = 0; i < count; ++i) names += (i ? u", " : u"") + quoted(type.field_name(i));
  throw NotFoundError(u"The record type " + quoted(type.display_name()) + u" has no field " +
                      quoted(name) + u" (its fields: " + (names.empty() ? u"none" : names) + u")");
}

FieldKind parse_field_kind(std::u16string_view word) {
  const std::u16string folded = ascii_lower(word);
  for (std::size_t i = 0; i < kKindWords.size(); ++i)
    if (folded == kKindWords[i] || folded == to_decimal(static_cast<std::uint32_t>(i)))
      return static_cast<FieldKind>(i);
  throw UsageError(u"Unknown field kind " + quoted(word) +
                   u" (text, phone, url, email, address or number)");
}

FieldStyle parse_field_style(std::u16string_view word) {
  const std::u16string folded = ascii_lower(word);
  // hide-all is accepted only as a word; it has no index in kStyleWords.
  if (folded == u"hide-all") return FieldStyle::HideAll;
  for (std::size_t i = 0; i < kStyleWords.size(); ++i)
    if (folded == kStyleWords[i] || folded == to_decimal(static_cast<std::uint32_t>(i)))
      return static_cast<FieldStyle>(i);
  throw UsageError(u"Unknown display style " + quoted(word) +
                   u" (normal, password, account or hidden)");
}

std::u16string_view field_kind_word(FieldKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // A kind outside the table is shown as text.
  return i < kKindWords.size() ? kKindWords[i] : u"text";
}

std::u16string_view field_style_word(FieldStyle style) {
  const auto i = static_cast<std::size_t>(style);
  // A style outside the table, including HideAll if its value lies past the table, is shown as
  // normal.
  return i < kStyleWords.size() ? kStyleWords[i] : u"normal";
}

}  // namespace tovr::cli
