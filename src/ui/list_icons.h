#pragma once
// The icons of the lists and the record views: the 78 record icons (record/NNN.svg, with their
// 16-pixel drawings where the artwork has one) and the list pictures ("All Types", a tag, the
// starred mark). An icon draws a size when a view first asks for it (so a list pays only for the
// icons and sizes it shows) and keeps it until the application ends. GUI thread only.
#include <QIcon>
#include <QString>

namespace tovr::ui {

/// The number of record icons; an index outside 0 to kRecordIconCount - 1 shows icon 0.
inline constexpr int kRecordIconCount = 78;

/// Record icon index (the index stored in records and record types).
const QIcon& record_icon(int index);
/// "All Types" (four record tiles).
const QIcon& all_types_icon();
/// A tag.
const QIcon& tag_icon();
/// The starred mark (a gold star).
const QIcon& starred_icon();

/// The side of a list row's icon, in logical pixels.
inline constexpr int kListIconSide = 16;
/// The pictures a list may show, in the order draw_list_icon takes them: the record icons, then
/// "All Types", a tag and the starred mark.
inline constexpr int kListIconCount = kRecordIconCount + 3;
/// Draws list picture n (0 to kListIconCount - 1) at a list row's size for a screen of device
/// pixel ratio, as a list's first paint would. Run while the lock screen waits, so that the first
/// frame after the unlock reads and draws no picture.
void draw_list_icon(int n, qreal ratio);

/// An icon of the SVG picture at path; when small_path is not empty, that drawing is used for 16
/// device pixels and the large one for every larger size (QtSvg cannot switch drawings by size).
QIcon icon_with_small_drawing(const QString& path, const QString& small_path);

}  // namespace tovr::ui
