/*
 * Builds the row models behind the Types, Tags and Records lists. FilterListModel shows ready-made
 * rows in two columns, name with icon and count; type_rows and tag_rows build those rows from the
 * database and record set. RecordsModel keeps only record ids. reload takes the first kFirstRows
 * ids in order for a fast first paint and then posts a low-priority event that copies the rest of
 * the order from the record set, if it is still the same generation. Any lookup past the ordered
 * part tries to finish that order on the spot. Names and icons are read from the database on every
 * data() call.
 */
#include "ui/list_models.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "app/document.h"
#include "app/list_rules.h"
#include "app/wallet_event.h"
#include "ui/list_icons.h"
#include "wallet/record.h"
#include "wallet/record_set.h"
#include "wallet/wallet_db.h"

namespace tovr::ui {

namespace {

// A count of 0 with show_zero false gives empty text; 5 gives "(5)".
QString count_text(std::int32_t count, bool show_zero) {
  if (count == 0 && !show_zero) return {};
  return QStringLiteral("(%1)").arg(count);
}

QVariant count_alignment() { return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter); }

// Checks only the row; callers handle the column.
template <class Rows>
bool valid_row(const Rows& rows, const QModelIndex& index) {
  return index.isValid() && index.row() >= 0 && static_cast<std::size_t>(index.row()) < rows.size();
}

}  // namespace

// ---- Types and Tags

void FilterListModel::set_rows(std::vector<Row> rows) {
  // A full reset, so every view drops its current indexes.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// Returns fallback for any row out of range, such as -1 when nothing is selected.
std::int32_t FilterListModel::value_at(int row, std::int32_t fallback) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[row].value : fallback;
}

std::u16string FilterListModel::tag_at(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[row].tag
                                                                  : std::u16string();
}

// A linear search that returns the first row holding value.
std::optional<int> FilterListModel::row_of(std::int32_t value) const {
  auto it =
      std::find_if(rows_.begin(), rows_.end(), [value](const Row& r) { return r.value == value; });
  if (it == rows_.end()) return std::nullopt;
  return static_cast<int>(it - rows_.begin());
}

void FilterListModel::remove_row(int row) {
  // A row out of range is ignored. Begin and end tell the views about the removal.
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

int FilterListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FilterListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant FilterListModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(rows_, index)) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  // Column 1 holds the right-aligned count; column 0 holds the name, used as tooltip too, with the
  // icon and the value.
  if (index.column() == 1) {
    if (role == Qt::DisplayRole) return count_text(row.count, show_zero_);
    if (role == Qt::TextAlignmentRole) return count_alignment();
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return row.text;
    case Qt::DecorationRole:
      return row.icon;
    case kRowValueRole:
      return row.value;
    default:
      return {};
  }
}

// The first row is All Types with the database's total record count. It is followed by one row per
// type id in the set's order, each counting its own records. The tag field stays empty.
std::vector<FilterListModel::Row> type_rows(wallet::WalletDB& db, wallet::RecordSet& set) {
  std::vector<FilterListModel::Row> rows;
  rows.push_back({app::kAllTypesValue,
                  FilterListModel::tr("All Types"),
                  all_types_icon(),
                  static_cast<std::int32_t>(db.record_count()),
                  {}});
  for (std::int32_t id : set.type_ids())
    rows.push_back({id,
                    app::to_qstring(db.type_display_name(id)),
                    record_icon(db.type_icon(id)),
                    db.records_of_type(id),
                    {}});
  return rows;
}

// The All row comes first. A tag's value is its index in the database, except the starred tag,
// which gets kStarredValue, its own name and icon. Every tag row keeps the tag string so that
// tag_at can return it.
std::vector<FilterListModel::Row> tag_rows(wallet::WalletDB& db) {
  std::vector<FilterListModel::Row> rows;
  rows.push_back({app::kAllTagsValue,
                  FilterListModel::tr("All"),
                  all_types_icon(),
                  static_cast<std::int32_t>(db.record_count()),
                  {}});
  for (std::size_t i = 0; i < db.tag_count(); ++i) {
    const std::u16string& tag = db.tag(i);
    if (tag == wallet::kStarredTag)
      rows.push_back({app::kStarredValue, FilterListModel::tr("Starred"), starred_icon(),
                      db.tag_record_count(i), tag});
    else
      rows.push_back({static_cast<std::int32_t>(i), app::to_qstring(tag), tag_icon(),
                      db.tag_record_count(i), tag});
  }
  return rows;
}

// ---- Records

namespace {

// Posted with low priority, after the drawing the reload asked for.
const QEvent::Type kCompleteOrder = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// sorted_ counts how many of the returned ids are already in their final order, and generation_
// marks the set they came from so that completion can check it later. A closed document gives an
// empty list.
void RecordsModel::reload() {
  beginResetModel();
  if (doc_.is_open()) {
    wallet::RecordSet* set = doc_.record_set();
    ids_ = set->partly_sorted_ids(kFirstRows);
    sorted_ = set->sorted_count();
    generation_ = set->generation();
  } else {
    ids_.clear();
    sorted_ = 0;
    generation_ = 0;
  }
  endResetModel();
  // Low priority lets the paint that the reset asked for run first. No event is posted when every
  // id is already in order.
  if (sorted_ < ids_.size())
    QCoreApplication::postEvent(this, new QEvent(kCompleteOrder), Qt::LowEventPriority);
}

void RecordsModel::customEvent(QEvent* event) {
  if (event->type() == kCompleteOrder)
    complete_order();
  else
    QAbstractListModel::customEvent(event);
}

// Gives up when the document is closed, the set is stale or is another generation, or the id count
// differs, for example after a removed row. In that case the rows past sorted_ stay unreadable.
// Example: with 100 of 5000 ordered, it copies entries 100 to 4999.
bool RecordsModel::complete_order() const {
  if (sorted_ >= ids_.size()) return true;
  wallet::RecordSet* set = doc_.is_open() ? doc_.record_set() : nullptr;
  // Generations are unique across sets: another set never matches.
  if (!set || set->is_stale() || set->generation() != generation_) return false;
  const std::vector<std::int32_t>& all = set->record_ids();
  if (all.size() != ids_.size()) return false;
  // The rows in order keep what they hold (a row may have been removed since the reload).
  std::copy(all.begin() + static_cast<std::ptrdiff_t>(sorted_), all.end(),
            ids_.begin() + static_cast<std::ptrdiff_t>(sorted_));
  sorted_ = ids_.size();
  return true;
}

// shrink_to_fit also releases the memory the ids held.
void RecordsModel::clear() {
  beginResetModel();
  ids_.clear();
  ids_.shrink_to_fit();
  sorted_ = 0;
  generation_ = 0;
  endResetModel();
}

// Returns -1 for a row out of range, or for a row past the ordered part whose order cannot be
// completed.
std::int32_t RecordsModel::value_at(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) return -1;
  if (static_cast<std::size_t>(row) >= sorted_ && !complete_order()) return -1;
  return ids_[static_cast<std::size_t>(row)];
}

// Searches only the ordered part, so an id in the tail is not found when completion fails.
std::optional<int> RecordsModel::row_of(std::int32_t id) const {
  complete_order();
  const auto end = ids_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  auto it = std::find(ids_.begin(), end, id);
  if (it == end) return std::nullopt;
  return static_cast<int>(it - ids_.begin());
}

void RecordsModel::remove_row(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) return;
  // Tries to finish the order first, because after the removal the id count no longer matches the
  // set's and complete_order would refuse. sorted_ drops only when the removed row lay in the
  // ordered part.
  complete_order();
  beginRemoveRows({}, row, row);
  ids_.erase(ids_.begin() + row);
  if (static_cast<std::size_t>(row) < sorted_) --sorted_;
  endRemoveRows();
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

// With no database, or a row whose id cannot be read, the row shows nothing.
QVariant RecordsModel::data(const QModelIndex& index, int role) const {
  const wallet::WalletDB* db = doc_.database();
  if (!db || !valid_row(ids_, index)) return {};
  const std::int32_t id = value_at(index.row());
  if (id == -1) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return app::to_qstring(db->record_name(id));
    case Qt::DecorationRole:
      return record_icon(db->record_icon(id));
    case kRowValueRole:
      return id;
    default:
      return {};
  }
}

}  // namespace tovr::ui
