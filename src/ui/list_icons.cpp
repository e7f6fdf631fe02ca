#include "ui/list_icons.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <array>
#include <map>
#include <memory>
#include <optional>

namespace tovr::ui {

namespace {

// Device pixel sizes an icon offers: 16 to 32 logical pixels on screens up to twice as dense.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64};
constexpr int kSmallSize = 16;

// Draws an icon's pictures when a view first asks for a size, not before: a list of many types
// costs only the sizes and icons it shows. Each SVG is read once; each size is drawn once. Every
// mode shows the same picture (a selected row keeps its colours instead of being tinted), but
// Disabled, which is greyed as the style greys any icon.
class SvgIconEngine : public QIconEngine {
 public:
  SvgIconEngine(QString path, QString small_path)
      : path_(std::move(path)), small_path_(std::move(small_path)) {}

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const QPixmap picture = drawn(size);
    if (mode != QIcon::Disabled || picture.isNull()) return picture;
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    if (picture.isNull()) return;
    picture.setDevicePixelRatio(ratio);
    const QSizeF logical = QSizeF(picture.size()) / ratio;
    const QPointF corner(rect.x() + (rect.width() - logical.width()) / 2,
                         rect.y() + (rect.height() - logical.height()) / 2);
    painter->drawPixmap(corner, picture);
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    QSvgRenderer* svg = renderer(size);
    if (!svg) return {};
    return svg->defaultSize().scaled(size, Qt::KeepAspectRatio).boundedTo(size);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    if (!renderer(QSize(kSizes[0], kSizes[0]))) return sizes;
    for (int side : kSizes) sizes.append(QSize(side, side));
    return sizes;
  }

  bool isNull() override { return !renderer(QSize(kSizes[0], kSizes[0])); }
  QString key() const override { return QStringLiteral("tovr-svg"); }
  QIconEngine* clone() const override { return new SvgIconEngine(path_, small_path_); }

 private:
  // The small drawing for 16 device pixels where there is one, the large one otherwise; null when
  // the picture is missing or unreadable.
  QSvgRenderer* renderer(const QSize& size) {
    const bool small = !small_path_.isEmpty() && size.width() <= kSmallSize &&
                       size.height() <= kSmallSize && QFile::exists(small_path_);
    std::optional<std::unique_ptr<QSvgRenderer>>& slot = small ? small_ : large_;
    if (!slot) {
      const QString& source = small ? small_path_ : path_;
      auto loaded = QFile::exists(source) ? std::make_unique<QSvgRenderer>(source) : nullptr;
      slot = loaded && loaded->isValid() ? std::move(loaded) : nullptr;
    }
    return slot->get();
  }

  const QPixmap& drawn(const QSize& size) {
    auto [it, added] = drawn_.try_emplace(std::make_pair(size.width(), size.height()));
    if (!added || size.isEmpty()) return it->second;
    QSvgRenderer* svg = renderer(size);
    if (!svg) return it->second;
    const QSize fitted = svg->defaultSize().scaled(size, Qt::KeepAspectRatio);
    if (fitted.isEmpty()) return it->second;
    QPixmap picture(fitted);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    svg->render(&painter, QRectF(QPointF(0, 0), QSizeF(fitted)));
    painter.end();
    it->second = picture;
    return it->second;
  }

  QString path_;
  QString small_path_;
  std::optional<std::unique_ptr<QSvgRenderer>> large_, small_;
  std::map<std::pair<int, int>, QPixmap> drawn_;
};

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
  return QIcon(new SvgIconEngine(path, small_path));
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

void draw_list_icon(int n, qreal ratio) {
  const QIcon& icon = n < kRecordIconCount        ? record_icon(n)
                      : n == kRecordIconCount     ? all_types_icon()
                      : n == kRecordIconCount + 1 ? tag_icon()
                                                  : starred_icon();
  // What a list row asks for: the size (which reads the picture), then the drawing.
  const QSize side(kListIconSide, kListIconSide);
  icon.actualSize(side);
  icon.pixmap(side, ratio);
}

}  // namespace tovr::ui
