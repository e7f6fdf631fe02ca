#pragma once
// The item models of the Types, Tags and Records lists. Each refresh takes a snapshot of what the
// list shows from the database's indexes (type ids and counters, the tag index, the record set's
// ids); record names and icons are read from the stored lines only for the rows a view draws, so
// that a list of 100,000 records costs one id each. Between a change of the wallet and the
// refresh that follows it a row may show an empty name, never a wrong one. GUI thread only; the
// models let go of the database when the wallet locks (clear).
#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QIcon>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovr::app {
class CTovrinWalletDoc;
}  // namespace tovr::app
namespace tovr::wallet {
class RecordSet;
class WalletDB;
}  // namespace tovr::wallet

namespace tovr::ui {

/// Holds each row's value (the list's 32-bit item data).
inline constexpr int kRowValueRole = Qt::UserRole;

/// The Types and Tags lists: a few rows, each a value, a text with its icon, and a record count
/// shown as "(%d)" in column 1, taken in one snapshot by reload.
class FilterListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct Row {
    std::int32_t value;
    QString text;
    QIcon icon;
    std::int32_t count;
    std::u16string tag;  ///< Tags: the tag as the tag index holds it (lower case)
  };

  /// show_zero: a count of 0 shows as "(0)" (Tags) rather than nothing (Types).
  explicit FilterListModel(bool show_zero, QObject* parent = nullptr)
      : QAbstractTableModel(parent), show_zero_(show_zero) {}

  void set_rows(std::vector<Row> rows);
  void clear() { set_rows({}); }
  /// The row's value; fallback for a row out of range.
  std::int32_t value_at(int row, std::int32_t fallback) const;
  std::u16string tag_at(int row) const;
  /// The row of a value, or nullopt.
  std::optional<int> row_of(std::int32_t value) const;
  void remove_row(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  bool show_zero_;
  std::vector<Row> rows_;
};

/// Types: "All Types" (value 0, the database's record count), then one row per type of the
/// record set (the unassigned type, -1, last) with its display name, icon and record count.
std::vector<FilterListModel::Row> type_rows(wallet::WalletDB& db, wallet::RecordSet& set);
/// Tags: "All" (value -1, the record count), then one row per tag of the tag index: "Starred"
/// (value -2) for the starred mark, else the tag (value: its index).
std::vector<FilterListModel::Row> tag_rows(wallet::WalletDB& db);

/// One row per record of the record set, in its order: the record's name and icon, read from
/// its stored line when a view asks, from the document's database of that moment (so a wallet
/// closed before the rows are cleared shows empty rows, never freed memory); value the record's
/// id.
///
/// A reload puts only the first rows in order (RecordSet::partly_sorted_ids), enough for a view's
/// first screen, and the rest once the events waiting (the drawing of that screen among them) are
/// done, or at once when anything asks for one of those rows. When the record set changed
/// meanwhile, those rows stay empty until the reload that follows the change.
class RecordsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  /// Rows put in order by a reload, at least.
  static constexpr std::size_t kFirstRows = 512;

  /// doc must outlive the model.
  explicit RecordsModel(const app::CTovrinWalletDoc& doc, QObject* parent = nullptr)
      : QAbstractListModel(parent), doc_(doc) {}

  /// The rows of the open wallet's record set (none while closed).
  void reload();
  void clear();
  /// The row's record id; -1 for a row out of range or not in order (see above).
  std::int32_t value_at(int row) const;
  std::optional<int> row_of(std::int32_t id) const;
  void remove_row(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 protected:
  void customEvent(QEvent* event) override;

 private:
  // Puts every row in order from the record set when it still holds the ids of the last reload;
  // answers whether all rows are in order.
  bool complete_order() const;

  const app::CTovrinWalletDoc& doc_;
  // The record set's ids at the last reload; the first sorted_ in order, the rest until
  // complete_order in none.
  mutable std::vector<std::int32_t> ids_;
  mutable std::size_t sorted_ = 0;
  std::uint64_t generation_ = 0;  // the record set's at the last reload
};

}  // namespace tovr::ui
