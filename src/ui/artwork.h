#pragma once
// The application's pictures: SVG resources (":/icons/...", see res/README.md) drawn at the
// screen's pixel density. A picture that is missing gives an empty result, never an error: the
// windows then show a blank area. GUI thread only.
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tovr::ui {

inline const QString kAppIcon = QStringLiteral(":/icons/app/tovrin-wallet.svg");
inline const QString kLockBackground = QStringLiteral(":/icons/lock/background.svg");
inline const QString kLockEmblem = QStringLiteral(":/icons/lock/emblem.svg");
inline const QString kLockWelcome = QStringLiteral(":/icons/lock/welcome.svg");
inline const QString kErrorIcon = QStringLiteral(":/icons/lock/error.svg");

/// The picture at path drawn into size (logical pixels) at device_pixel_ratio, keeping its
/// aspect ratio; a null pixmap when the picture is missing or unreadable.
QPixmap artwork_pixmap(const QString& path, QSize size, qreal device_pixel_ratio);
/// The picture's own size in logical pixels (empty when missing).
QSize artwork_size(const QString& path);
/// An icon of the picture (empty when missing).
QIcon artwork_icon(const QString& path);

}  // namespace tovr::ui
