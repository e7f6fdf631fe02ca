/*
 * Holds a record's fields in memory and maps them to and from the line body. write_body and
 * read_body handle type id, icon, tags, name, notes and values in that order, and every setter
 * marks the object dirty. Type lookups go through db() and throw InternalError when there is no
 * database.
 */
#include "wallet/record.h"

#include <algorithm>

#include "core/errors.h"
#include "core/text.h"
#include "wallet/object_line.h"
#include "wallet/record_type.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {

namespace {
const std::u16string kEmpty;

bool is_tag_separator(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
}  // namespace

const std::u16string& Record::value(std::size_t i) const {
  return i < values_.size() ? values_[i] : kEmpty;
}

bool Record::is_starred() const {
  std::u16string_view rest = tags_;
  while (!rest.empty()) {
    std::size_t space = rest.find(u' ');
    // Splits on single spaces, which fits tags normalised by set_tags; substr with npos takes the
    // last word.
    if (rest.substr(0, space) == kStarredTag) return true;
    if (space == std::u16string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

Ref<RecordType> Record::record_type() const {
  if (!db()) throw InternalError(u"Record::record_type() without a database");
  return db()->get_type(type_id_);
}

void Record::set_type(std::int32_t type_id) {
  if (type_id == type_id_) return;
  if (!db()) throw InternalError(u"Record::set_type() without a database");
  // This comparison runs before type_id_ changes, so the old type's icon is the one looked up; a
  // custom icon survives a change of type.
  if (icon_ == db()->get_type(type_id_)->icon()) icon_ = db()->get_type(type_id)->icon();
  type_id_ = type_id;
  set_dirty();
}

void Record::set_icon(std::int32_t icon) {
  icon_ = icon;
  set_dirty();
}

void Record::set_name(std::u16string_view name) {
  name_ = name;
  set_dirty();
}

void Record::set_notes(std::u16string_view notes) {
  notes_ = notes;
  set_dirty();
}

void Record::set_value(std::size_t i, std::u16string_view text) {
  if (i >= kMaxFields) return;
  if (i >= values_.size()) values_.resize(i + 1);
  values_[i] = text;
  set_dirty();
}

void Record::set_tags(std::u16string_view text) {
  tags_ = normalize_tags(text);
  set_dirty();
}

std::u16string Record::normalize_tags(std::u16string_view text) {
  std::vector<std::u16string> words;
  std::u16string word;
  auto finish_word = [&] {
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end())
      words.push_back(word);
    word.clear();
  };
  // For example, "Bank, bank;Work" gives the words bank, bank and work; the repeat is dropped and
  // the result is "bank work".
  for (char16_t c : text) {
    if (c == u',' || c == u';' || c == u':') c = u' ';
    if (is_tag_separator(c))
      finish_word();
    else
      word.push_back(ascii_lower(c));
  }
  finish_word();
  std::stable_sort(words.begin(), words.end());
  std::u16string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined.push_back(u' ');
    joined += w;
  }
  return joined;
}

void Record::write_body(LineWriter& writer) const {
  writer.integer(type_id_);
  writer.separator();
  writer.integer(icon_);
  writer.separator();
  writer.text(tags_);
  writer.separator();
  writer.text(name_);
  writer.separator();
  writer.text(notes_);
  writer.separator();
  // There is no separator after the last value, and none when values_ is empty, so an empty value
  // list leaves the line ending in the "," after the notes.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (i > 0) writer.separator();
    writer.text(values_[i]);
  }
}

void Record::read_body(LineReader& reader) {
  type_id_ = reader.signed_integer();
  icon_ = reader.signed_integer();
  tags_ = reader.text();
  name_ = reader.text();
  // Values are read while anything is left of the line, up to kMaxFields. A line that ends in ","
  // after the notes leaves nothing, so it yields no values.
  notes_ = reader.text();
  while (!reader.at_end() && values_.size() < kMaxFields) values_.push_back(reader.text());
}

void Record::clear_body() {
  type_id_ = -1;
  icon_ = 0;
  tags_.clear();
  name_.clear();
  notes_.clear();
  values_.clear();
}

}  // namespace tovr::wallet
