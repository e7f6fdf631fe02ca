#pragma once
// A record type: the template that names a record's fields and says how each is entered and
// shown. The type with id -1 is the unassigned type: never stored, presented as "Unassigned" with
// 15 Text fields "Field 1" to "Field 15".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/wallet_obj.h"

namespace tovr::wallet {

/// Bits 0 to 7 of a field's flags.
enum class FieldKind : std::uint32_t {
  Text = 0,
  Phone = 1,
  Url = 2,
  Email = 3,
  Address = 4,
  Number = 5
};
/// Bits 8 and 9 of a field's flags; the record view does the masking.
enum class FieldStyle : std::uint32_t { Normal = 0, Password = 1, Account = 2, HideAll = 3 };

/// The texts the editing dialogs show for kinds and styles.
std::u16string_view field_kind_text(FieldKind kind);
std::u16string_view field_style_text(FieldStyle style);
/// The name the windows show for a type: "Unassigned" for the unassigned type, "Unnamed" for an
/// empty name, else the name.
std::u16string display_type_name(bool unassigned, std::u16string_view name);

struct FieldDef {
  /// Position in the stored version of the type when it was loaded; -1 for a field added since.
  std::int32_t origin = -1;
  std::u16string name;
  /// kind | style << 8.
  std::uint32_t flags = 0;
  bool operator==(const FieldDef&) const = default;
};

class RecordType : public WalletObj {
 public:
  /// A new type (id 0) attached to db; the database's new_type is the usual way to make one.
  explicit RecordType(WalletDB* db) : WalletObj(db) {}

  bool is_unassigned() const { return id() == -1; }

  /// 15 for the unassigned type, else the number of fields.
  std::size_t field_count() const;
  /// "Field " + (i + 1) for the unassigned type or an empty name, else the field's name.
  std::u16string field_name(std::size_t i) const;
  FieldKind field_kind(std::size_t i) const;
  FieldStyle field_style(std::size_t i) const;
  /// The type's own fields (none for the unassigned type).
  const std::vector<FieldDef>& fields() const { return fields_; }
  /// The stored name (empty for the unassigned type).
  const std::u16string& name() const { return name_; }
  /// "Unassigned" for the unassigned type, "Unnamed" for an empty name, else the name.
  std::u16string display_name() const;
  std::int32_t icon() const { return icon_; }

  /// Ignored for the unassigned type; an empty name throws WalletError "EmptyName". Uniqueness
  /// is checked at commit ("TypeNameExists").
  void set_name(std::u16string_view name);
  void set_icon(std::int32_t icon);
  /// Inserts a new field (origin -1) at position, or at the end when position is past it, and
  /// answers the position used. Throws "EmptyName" for an empty name and "TooManyFields" when the
  /// type has 15 fields already; nothing changes then.
  std::size_t insert_field(std::size_t position, std::u16string_view name, FieldKind kind,
                           FieldStyle style = FieldStyle::Normal);
  std::size_t append_field(std::u16string_view name, FieldKind kind,
                           FieldStyle style = FieldStyle::Normal);
  /// Moves field from to position to (clamped to the end), keeping its origin.
  void move_field(std::size_t from, std::size_t to);
  void remove_field(std::size_t i);
  /// An empty name throws "EmptyName".
  void rename_field(std::size_t i, std::u16string_view name);
  void set_field_kind(std::size_t i, FieldKind kind);
  void set_field_style(std::size_t i, FieldStyle style);
  // Field indexes must lie within the list; out of range throws std::out_of_range.

 protected:
  void write_body(LineWriter& writer) const override;
  void read_body(LineReader& reader) override;
  void validate_line(std::string_view line) const override;
  void clear_body() override;
  WalletObj* clone() const override { return new RecordType(*this); }
  /// Once stored, the fields' positions are their positions in the stored version.
  void after_commit() override;

 private:
  std::int32_t icon_ = 0;
  std::u16string name_;
  std::vector<FieldDef> fields_;
};

}  // namespace tovr::wallet
