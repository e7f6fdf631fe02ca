#pragma once
// The item models of the Types, Tags and Records lists. Each refresh takes a snapshot of what the
// list shows from the database's indexes (type ids and counters, the tag index, the record set's
// ids); record names and icons are read from the stored lines only for the rows a view draws, so
// that a list of 100,000 records costs one id each. Between a change of the wallet and the
// refresh that follows it a row may show an empty name, never a wrong one. GUI thread only; the
// models let go of the database when the wallet locks (clear).
#include <QAbstractListModel>
#include <QAbstractTableModel>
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

/// "All Types" (value 0, the database's record count), then one row per type of the record set
/// (the unassigned type, -1, last) with its display name, icon and record count. Column 1 is the
/// count as "(%d)", empty when 0.
class RecordTypesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void reload(wallet::WalletDB& db, wallet::RecordSet& set);
  void clear();
  std::int32_t value_at(int row) const;
  /// The row of a value, or nullopt.
  std::optional<int> row_of(std::int32_t value) const;
  void remove_row(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    std::int32_t value;
    QString name;
    std::int32_t icon;
    std::int32_t count;
  };
  std::vector<Row> rows_;
};

/// "All" (value -1, the record count, always shown), then one row per tag of the tag index:
/// "Starred" (value -2) for the starred mark, else the tag (value: its index); column 1 "(%d)".
class TagsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void reload(wallet::WalletDB& db);
  void clear();
  std::int32_t value_at(int row) const;
  /// The text of the row as the tag index holds it (lower case), empty for "All".
  std::u16string tag_at(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    std::int32_t value;
    std::u16string tag;
    std::int32_t count;
  };
  std::vector<Row> rows_;
};

/// One row per record of the record set, in its order: the record's name and icon, read from
/// its stored line when a view asks, from the document's database of that moment (so a wallet
/// closed before the rows are cleared shows empty rows, never freed memory); value the record's
/// id.
class RecordsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  /// doc must outlive the model.
  explicit RecordsModel(const app::CTovrinWalletDoc& doc, QObject* parent = nullptr)
      : QAbstractListModel(parent), doc_(doc) {}

  /// The rows of the open wallet's record set (none while closed).
  void reload();
  void clear();
  std::int32_t value_at(int row) const;
  std::optional<int> row_of(std::int32_t id) const;
  void remove_row(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const app::CTovrinWalletDoc& doc_;
  std::vector<std::int32_t> ids_;
};

}  // namespace tovr::ui
