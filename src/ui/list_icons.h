#pragma once
// The icons of the lists and the record views: the 78 record icons (record/NNN.svg, with their
// 16-pixel drawings where the artwork has one) and the list pictures ("All Types", a tag, the
// starred mark). Each icon is drawn once, on first use, for every size a list asks for on any
// screen, and kept until the application ends. GUI thread only.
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

/// An icon of the SVG picture at path; when small_path is not empty, that drawing is used for 16
/// device pixels and the large one for every larger size (QtSvg cannot switch drawings by size).
QIcon icon_with_small_drawing(const QString& path, const QString& small_path);

}  // namespace tovr::ui
