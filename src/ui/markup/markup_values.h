#pragma once
// Reading the renderer's attribute values: numbers, sizes, colours, alignments and the like. Every
// reader throws MarkupError "InvalidValue" naming the line, the attribute and the value.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "ui/markup/markup_document.h"

namespace tovr::ui {

/// The attributes of one element, taken one by one by the code that understands them; finish()
/// refuses whatever nobody took.
class AttributeReader {
 public:
  explicit AttributeReader(const MarkupNode& node);

  /// The value of name, marking it as understood; nothing when the element does not have it or
  /// it was taken already.
  std::optional<QString> take(QStringView name);
  /// Throws MarkupError "UnknownAttribute" for the first attribute not taken.
  void finish() const;

  qint64 line() const { return line_; }
  const QString& element() const { return element_; }

  /// The readers below take the attribute and parse it; nothing when it is absent.
  std::optional<double> number(QStringView name);
  std::optional<int> integer(QStringView name, int minimum, int maximum);
  /// A size in pixels: a number from 0 up.
  std::optional<int> length(QStringView name);
  std::optional<bool> boolean(QStringView name);
  /// "uniform", "horizontal,vertical" or "left,top,right,bottom" (commas or spaces).
  std::optional<QMargins> thickness(QStringView name);
  std::optional<QPointF> point(QStringView name);
  /// "#RGB", "#RRGGBB", "#AARRGGBB" or a colour name ("White", "Transparent").
  std::optional<QColor> colour(QStringView name);
  /// One of choices, compared without regard to case; answers its index.
  std::optional<int> choice(QStringView name, const QStringList& choices);
  std::optional<QFont::Weight> font_weight(QStringView name);

  [[noreturn]] void invalid(QStringView name, const QString& value) const;

 private:
  struct Entry {
    QString name;
    QString value;
    bool taken = false;
  };
  std::vector<Entry> entries_;
  qint64 line_;
  QString element_;
};

/// A grid row's height or column's width: "Auto", a number of pixels, or "*" / "N*" (a share of
/// the remaining space).
struct GridLength {
  enum Kind { Auto, Pixels, Star } kind = Star;
  double value = 1;
};
std::optional<GridLength> parse_grid_length(QStringView text);

/// "line N: " in front of what, as a detail for MarkupError.
std::u16string markup_detail(qint64 line, const QString& what);

}  // namespace tovr::ui
