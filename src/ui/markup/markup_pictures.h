#pragma once
// The pictures markup names by their Source: only the application's own resources ("qrc:/..." or
// ":/..."), SVG or any image format Qt reads. A picture that is missing or unreadable is simply
// not drawn. GUI thread only.
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tovr::ui {

/// The resource path of source (":/forms/copy.svg" for "qrc:/forms/copy.svg"), or empty when
/// source does not name a resource.
QString picture_resource_path(const QString& source);

/// source drawn at size (logical pixels) for the device pixel ratio dpr, kept in the pixmap cache
/// for the next call; a null pixmap when it cannot be read or size is empty.
QPixmap markup_picture(const QString& source, QSize size, qreal dpr);

/// The picture's own size in logical pixels; empty when it cannot be read.
QSize markup_picture_size(const QString& source);

/// The hover picture of a button: "_up" put before the extension ("copy.svg" -> "copy_up.svg"),
/// or taken out again when it is already there.
QString hover_picture_source(const QString& source);

/// A picture that shows its hover variant while hovered, falling back to the plain picture
/// while the hover variant cannot be read.
class HoverPicture {
 public:
  /// swaps: whether hovering shows the "_up" variant.
  HoverPicture(QString source, bool swaps);
  QPixmap pixmap(bool hovered, QSize size, qreal dpr) const;
  const QString& source() const { return source_; }
  /// The plain picture's own size.
  QSize natural_size() const { return markup_picture_size(source_); }

 private:
  QString source_;
  QString hover_source_;  // empty when hovering changes nothing
};

}  // namespace tovr::ui
