/*
 * Implements record types: field templates whose flags pack a kind and a display style, editing
 * methods that mark the object dirty, and reading and writing of the type's line body. The
 * unassigned type (id -1) keeps no fields of its own, so its accessors answer fixed defaults:
 * kMaxFields Text fields in Normal style, each named "Field n". write_body and read_body share one
 * layout: icon, name, then a name and flags pair for each field. Field origins record stored
 * positions: read_body sets them on load, new fields get -1, and after_commit renumbers them once
 * stored.
 */
#include "wallet/record_type.h"

#include <algorithm>

#include "core/errors.h"
#include "core/text.h"
#include "wallet/object_line.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {

namespace {
// Kind takes bits 0 to 7 and style bits 8 and 9, so Url in Account style packs as 2 | 2 << 8 =
// 0x202; the masks keep one part from spilling into the other.
constexpr std::uint32_t kKindMask = 0xFF;
constexpr std::uint32_t kStyleMask = 0x300;
constexpr int kStyleShift = 8;

std::uint32_t make_flags(FieldKind kind, FieldStyle style) {
  return (static_cast<std::uint32_t>(kind) & kKindMask) |
         ((static_cast<std::uint32_t>(style) << kStyleShift) & kStyleMask);
}

void require_name(std::u16string_view name) {
  if (name.empty()) throw WalletError(error_code::kEmptyName);
}
}  // namespace

std::u16string_view field_kind_text(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
      return u"Text Field";
    case FieldKind::Phone:
      return u"Phone Field";
    case FieldKind::Url:
      return u"URL Field";
    case FieldKind::Email:
      return u"Email Field";
    case FieldKind::Address:
      return u"Address Field";
    case FieldKind::Number:
      return u"Number Field";
  }
  // Reached only for a value outside the enum, such as unknown bits read from stored flags; it
  // then shows as empty text.
  return {};
}

std::u16string_view field_style_text(FieldStyle style) {
  switch (style) {
    case FieldStyle::Normal:
      return u"Normal";
    case FieldStyle::Password:
      return u"Password Style (xx*****)";
    case FieldStyle::Account:
      return u"Account Style (****xxxx)";
    case FieldStyle::HideAll:
      return u"Hide All (*****)";
  }
  return {};
}

std::size_t RecordType::field_count() const {
  // The unassigned type answers from constants rather than fields_, which it never fills.
  return is_unassigned() ? static_cast<std::size_t>(kMaxFields) : fields_.size();
}

std::u16string RecordType::field_name(std::size_t i) const {
  // Index 0 gives "Field 1"; for the unassigned type i is not checked against the count.
  if (is_unassigned() || fields_.at(i).name.empty())
    return u"Field " + to_decimal(static_cast<std::uint32_t>(i + 1));
  return fields_[i].name;
}

FieldKind RecordType::field_kind(std::size_t i) const {
  if (is_unassigned()) return FieldKind::Text;
  return static_cast<FieldKind>(fields_.at(i).flags & kKindMask);
}

FieldStyle RecordType::field_style(std::size_t i) const {
  if (is_unassigned()) return FieldStyle::Normal;
  return static_cast<FieldStyle>((fields_.at(i).flags & kStyleMask) >> kStyleShift);
}

std::u16string display_type_name(bool unassigned, std::u16string_view name) {
  if (unassigned) return u"Unassigned";
  if (name.empty()) return u"Unnamed";
  return std::u16string(name);
}

std::u16string RecordType::display_name() const {
  return display_type_name(is_unassigned(), name_);
}

void RecordType::set_name(std::u16string_view name) {
  // Silently ignored here, whereas an empty name throws for any other type.
  if (is_unassigned()) return;
  require_name(name);
  name_ = name;
  set_dirty();
}

void RecordType::set_icon(std::int32_t icon) {
  icon_ = icon;
  set_dirty();
}

std::size_t RecordType::insert_field(std::size_t position, std::u16string_view name, FieldKind kind,
                                     FieldStyle style) {
  // Both checks run before anything changes, so a throw leaves the type untouched.
  require_name(name);
  if (fields_.size() >= kMaxFields) throw WalletError(error_code::kTooManyFields);
  position = std::min(position, fields_.size());
  FieldDef field;
  field.origin = -1;
  field.name = name;
  field.flags = make_flags(kind, style);
  fields_.insert(fields_.begin() + static_cast<std::ptrdiff_t>(position), std::move(field));
  set_dirty();
  return position;
}

std::size_t RecordType::append_field(std::u16string_view name, FieldKind kind, FieldStyle style) {
  return insert_field(fields_.size(), name, kind, style);
}

void RecordType::move_field(std::size_t from, std::size_t to) {
  // at(from) throws before anything moves; to is clamped against the list already shortened by the
  // erase, so with three fields move_field(0, 5) puts the field at index 2.
  FieldDef field = std::move(fields_.at(from));
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(from));
  to = std::min(to, fields_.size());
  fields_.insert(fields_.begin() + static_cast<std::ptrdiff_t>(to), std::move(field));
  set_dirty();
}

void RecordType::remove_field(std::size_t i) {
  // Only the bounds check: an index out of range throws instead of erasing past the end.
  fields_.at(i);
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
  set_dirty();
}

void RecordType::rename_field(std::size_t i, std::u16string_view name) {
  require_name(name);
  fields_.at(i).name = name;
  set_dirty();
}

void RecordType::set_field_kind(std::size_t i, FieldKind kind) {
  auto& flags = fields_.at(i).flags;
  // Replaces the kind bits only, keeping the style.
  flags = (flags & ~kKindMask) | (static_cast<std::uint32_t>(kind) & kKindMask);
  set_dirty();
}

void RecordType::set_field_style(std::size_t i, FieldStyle style) {
  auto& flags = fields_.at(i).flags;
  flags = (flags & ~kStyleMask) | ((static_cast<std::uint32_t>(style) << kStyleShift) & kStyleMask);
  set_dirty();
}

void RecordType::write_body(LineWriter& writer) const {
  writer.integer(icon_);
  writer.separator();
  writer.text(name_);
  // A type with no fields still ends with a separator after its name.
  if (fields_.empty()) {
    writer.separator();
    return;
  }
  for (const auto& field : fields_) {
    writer.separator();
    writer.text(field.name);
    writer.separator();
    writer.integer(field.flags);
  }
}

void RecordType::read_body(LineReader& reader) {
  icon_ = reader.signed_integer();
  name_ = reader.text();
  // Reads at most kMaxFields pairs, leaving any further ones unread; each origin is the position
  // read, as after_commit assigns.
  while (!reader.at_end() && fields_.size() < kMaxFields) {
    FieldDef field;
    field.origin = static_cast<std::int32_t>(fields_.size());
    field.name = reader.text();
    field.flags = reader.integer();
    fields_.push_back(std::move(field));
  }
}

void RecordType::clear_body() {
  icon_ = 0;
  name_.clear();
  fields_.clear();
}

void RecordType::validate_line(std::string_view line) const {
  // Without a database there are no other types to compare names with.
  if (!db()) return;
  std::int32_t found = db()->find_type_by_name(line_from_field(line, type_field::kName));
  // 0 means no type has this name; finding this type itself lets it keep its own name.
  if (found != 0 && found != id()) throw WalletError(error_code::kTypeNameExists);
}

void RecordType::after_commit() {
  for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i].origin = static_cast<std::int32_t>(i);
}

}  // namespace tovr::wallet
