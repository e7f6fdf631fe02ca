#pragma once
// A record: one secret (a login, a card, a code, a note), its values ordered by the fields of its
// record type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/wallet_obj.h"

namespace tovr::wallet {

class RecordType;

/// The tag that marks a record as starred.
inline constexpr std::u16string_view kStarredTag = u"##starred##";

class Record : public WalletObj {
 public:
  /// A new record (id 0, no type, icon 0) attached to db; the database's new_record is the usual
  /// way to make one.
  explicit Record(WalletDB* db) : WalletObj(db) {}

  bool is_record() const override { return true; }

  std::int32_t type_id() const { return type_id_; }
  std::int32_t icon() const { return icon_; }
  /// Normalised: lower-case words, sorted, single spaces.
  const std::u16string& tags() const { return tags_; }
  const std::u16string& name() const { return name_; }
  /// Line breaks are CR LF.
  const std::u16string& notes() const { return notes_; }
  /// Value i, or the empty text when i is at or past value_count().
  const std::u16string& value(std::size_t i) const;
  std::size_t value_count() const { return values_.size(); }
  bool is_starred() const;
  /// The record's type from the database (the unassigned type for type id -1).
  Ref<RecordType> record_type() const;

  /// Nothing when id is the current type id. Otherwise, when the icon is still the current type's
  /// icon (0 for no type), the record takes the new type's icon; then the type id changes.
  void set_type(std::int32_t type_id);
  void set_icon(std::int32_t icon);
  void set_name(std::u16string_view name);
  void set_notes(std::u16string_view notes);
  /// Ignored for i above 14; the list grows with empty values up to i + 1 when needed.
  void set_value(std::size_t i, std::u16string_view text);
  /// Stores the normalised tags: ",", ";" and ":" act as spaces; words split on spaces, tabs, LF
  /// and CR; A to Z folded to lower case; empty and repeated words dropped; sorted by ordinal
  /// comparison; joined with single spaces.
  void set_tags(std::u16string_view text);

  /// The normalised form of a tag text (see set_tags).
  static std::u16string normalize_tags(std::u16string_view text);

 protected:
  void write_body(LineWriter& writer) const override;
  void read_body(LineReader& reader) override;
  void clear_body() override;
  WalletObj* clone() const override { return new Record(*this); }

 private:
  friend class WalletDB;

  std::int32_t type_id_ = -1;
  std::int32_t icon_ = 0;
  std::u16string tags_;
  std::u16string name_;
  std::u16string notes_;
  std::vector<std::u16string> values_;
};

}  // namespace tovr::wallet
