/*
 * Turns markup Source values into resource paths, loads them as pixmaps at a requested logical
 * size and device pixel ratio, and keeps the results in QPixmapCache under a key built from path,
 * size and ratio. SVG files are drawn by QSvgRenderer into a transparent image; other formats are
 * decoded by QImageReader already scaled to the device size. HoverPicture works out its "_up"
 * source once, asks markup_picture for it first while hovered, and falls back to the plain
 * picture.
 */
#include "ui/markup/markup_pictures.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace tovr::ui {

namespace {

bool is_svg(const QString& path) { return path.endsWith(u".svg", Qt::CaseInsensitive); }

}  // namespace

QString picture_resource_path(const QString& source) {
  // "qrc:/forms/copy.svg" loses its first three characters and becomes ":/forms/copy.svg".
  if (source.startsWith(u"qrc:/")) return source.mid(3);
  if (source.startsWith(u":/")) return source;
  return {};
}

QPixmap markup_picture(const QString& source, QSize size, qreal dpr) {
  const QString path = picture_resource_path(source);
  // Non-resource sources, empty sizes and missing files return null before the cache is consulted.
  if (path.isEmpty() || size.isEmpty() || !QFile::exists(path)) return {};
  const QString key = QStringLiteral("tovr-markup:%1:%2x%3@%4")
                          .arg(path)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(dpr);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;

  // Example: 24x24 logical at a ratio of 1.5 gives a 36x36 image.
  const QSize device_size = (QSizeF(size) * dpr).toSize();
  QImage image;
  if (is_svg(path)) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    image = QImage(device_size, QImage::Format_ARGB32_Premultiplied);
    // The renderer paints only the picture's own shapes, so the rest of the freshly allocated
    // image has to be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
  } else {
    QImageReader reader(path);
    reader.setScaledSize(device_size);
    image = reader.read();
    if (image.isNull()) return {};
  }
  pixmap = QPixmap::fromImage(std::move(image));
  // With the ratio set, the 36x36 pixmap draws at 24x24 logical pixels.
  pixmap.setDevicePixelRatio(dpr);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QSize markup_picture_size(const QString& source) {
  const QString path = picture_resource_path(source);
  if (path.isEmpty() || !QFile::exists(path)) return {};
  if (is_svg(path)) {
    QSvgRenderer renderer(path);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
  }
  // QImageReader reports an invalid size when the format cannot tell its size without decoding.
  return QImageReader(path).size();
}

QString hover_picture_source(const QString& source) {
  const qsizetype slash = source.lastIndexOf(u'/');
  const qsizetype dot = source.lastIndexOf(u'.');
  // Only a dot after the last slash starts an extension: "qrc:/a.b/copy" has none, so it becomes
  // "qrc:/a.b/copy_up".
  const qsizetype end = dot > slash ? dot : source.size();
  const QString stem = source.left(end);
  const QString extension = source.mid(end);
  // "copy_up.svg" gives back "copy.svg", so the two names map onto each other.
  if (stem.endsWith(u"_up")) return stem.chopped(3) + extension;
  return stem + QStringLiteral("_up") + extension;
}

HoverPicture::HoverPicture(QString source, bool swaps)
    : source_(std::move(source)),
      hover_source_(swaps ? hover_picture_source(source_) : QString()) {}

QPixmap HoverPicture::pixmap(bool hovered, QSize size, qreal dpr) const {
  // A hover variant that is missing or unreadable yields a null pixmap, and the plain picture is
  // drawn instead.
  if (hovered && !hover_source_.isEmpty()) {
    QPixmap hover = markup_picture(hover_source_, size, dpr);
    if (!hover.isNull()) return hover;
  }
  return markup_picture(source_, size, dpr);
}

}  // namespace tovr::ui
