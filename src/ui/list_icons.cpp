#include "ui/list_icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QPixmap>
#include <array>
#include <optional>

#include "ui/artwork.h"

namespace tovr::ui {

namespace {

// Device pixel sizes drawn for each icon: 16 to 32 logical pixels on screens up to twice as dense.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64};

// The icons, owned by the application so that they go before it does.
class IconCache : public QObject {
 public:
  static IconCache& instance() {
    static IconCache* cache = nullptr;
    if (!cache) {
      cache = new IconCache;
      cache->setParent(QCoreApplication::instance());
      QObject::connect(cache, &QObject::destroyed, [] { cache = nullptr; });
    }
    return *cache;
  }
  std::array<std::optional<QIcon>, kRecordIconCount> records;
  std::optional<QIcon> all_types, tag, starred;
};

QString record_path(int index, bool small) {
  return QStringLiteral(":/icons/record/%1%2.svg")
      .arg(small ? QStringLiteral("16/") : QString())
      .arg(index, 3, 10, QLatin1Char('0'));
}

const QIcon& cached(std::optional<QIcon>& slot, const QString& path, const QString& small) {
  if (!slot) slot = icon_with_small_drawing(path, small);
  return *slot;
}

}  // namespace

QIcon icon_with_small_drawing(const QString& path, const QString& small_path) {
  const bool has_small = !small_path.isEmpty() && QFile::exists(small_path);
  QIcon icon;
  for (int size : kSizes) {
    const QString& source = has_small && size == 16 ? small_path : path;
    const QPixmap pixmap = artwork_pixmap(source, QSize(size, size), 1.0);
    if (pixmap.isNull()) continue;
    icon.addPixmap(pixmap);
    // The pictures keep their colours on a selected row instead of being tinted.
    icon.addPixmap(pixmap, QIcon::Selected);
  }
  return icon;
}

const QIcon& record_icon(int index) {
  if (index < 0 || index >= kRecordIconCount) index = 0;
  auto& slot = IconCache::instance().records[static_cast<std::size_t>(index)];
  return cached(slot, record_path(index, false), record_path(index, true));
}

const QIcon& all_types_icon() {
  return cached(IconCache::instance().all_types, QStringLiteral(":/icons/list/all-types.svg"), {});
}

const QIcon& tag_icon() {
  return cached(IconCache::instance().tag, QStringLiteral(":/icons/list/tag.svg"), {});
}

const QIcon& starred_icon() {
  return cached(IconCache::instance().starred, QStringLiteral(":/icons/list/starred.svg"), {});
}

}  // namespace tovr::ui
