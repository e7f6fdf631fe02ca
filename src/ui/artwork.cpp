/*
 * Loads SVG resources with QSvgRenderer after checking that the file exists, and turns them into a
 * pixmap, a size or an icon; a missing or invalid picture gives an empty value.
 */
#include "ui/artwork.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace tovr::ui {

QPixmap artwork_pixmap(const QString& path, QSize size, qreal device_pixel_ratio) {
  if (!QFile::exists(path) || size.isEmpty()) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // The picture's own size is scaled to fit: a default size of 400×100 asked into 200×100 becomes
  // 200×50.
  const QSize fitted = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
  // The buffer is in physical pixels: at ratio 2.0 a 200×50 fit becomes 400×100 pixels, while the
  // painter still draws in logical units.
  QPixmap pixmap(fitted * device_pixel_ratio);
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(fitted)));
  return pixmap;
}

QSize artwork_size(const QString& path) {
  if (!QFile::exists(path)) return {};
  QSvgRenderer renderer(path);
  return renderer.isValid() ? renderer.defaultSize() : QSize();
}

QIcon artwork_icon(const QString& path) {
  if (!QFile::exists(path)) return {};
  return QIcon(path);
}

}  // namespace tovr::ui
