/*
 * Turns an element's attribute strings into typed values, or throws MarkupError. AttributeReader
 * copies the node's attributes into entries with a taken flag; each reader calls take(), parses
 * the text and calls invalid() on a bad value. finish() throws for the first entry that no reader
 * took, so it belongs after all the reads of an element. parse_grid_length() answers nullopt
 * instead of throwing, leaving the error to its caller, and markup_detail() puts the line in front
 * of a message.
 */
#include "ui/markup/markup_values.h"

#include <QRegularExpression>

#include "ui/markup/markup_error.h"

namespace tovr::ui {

namespace {

// Splits "a,b,c" or "a b c" into numbers; nothing when one of them is not a number.
std::optional<std::vector<double>> numbers(const QString& text) {
  // Built once; any run of commas and white space separates, so "1, 2  3" gives 1, 2 and 3. Empty
  // text gives an empty list, not nothing.
  static const QRegularExpression kSeparators(QStringLiteral("[,\\s]+"));
  std::vector<double> out;
  for (const QString& part : text.split(kSeparators, Qt::SkipEmptyParts)) {
    bool ok = false;
    const double value = part.toDouble(&ok);
    if (!ok) return std::nullopt;
    out.push_back(value);
  }
  return out;
}

}  // namespace

std::u16string markup_detail(qint64 line, const QString& what) {
  return QStringLiteral("line %1: %2").arg(line).arg(what).toStdU16String();
}

AttributeReader::AttributeReader(const MarkupNode& node) : line_(node.line), element_(node.name) {
  entries_.reserve(node.attributes.size());
  // Duplicate names stay as separate entries; successive take() calls answer them in order.
  for (const auto& [name, value] : node.attributes) entries_.push_back({name, value, false});
}

std::optional<QString> AttributeReader::take(QStringView name) {
  for (Entry& entry : entries_) {
    // The first untaken entry whose name matches exactly, with case.
    if (!entry.taken && entry.name == name) {
      entry.taken = true;
      return entry.value;
    }
  }
  return std::nullopt;
}

void AttributeReader::finish() const {
  for (const Entry& entry : entries_) {
    if (!entry.taken) {
      throw MarkupError(u"UnknownAttribute",
                        markup_detail(line_, QStringLiteral("%1 on %2").arg(entry.name, element_)));
    }
  }
}

void AttributeReader::invalid(QStringView name, const QString& value) const {
  throw MarkupError(
      u"InvalidValue",
      markup_detail(line_,
                    QStringLiteral("%1=\"%2\" on %3").arg(name.toString(), value, element_)));
}

std::optional<double> AttributeReader::number(QStringView name) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  bool ok = false;
  // Surrounding white space is allowed; the error still quotes the text as written.
  const double value = text->trimmed().toDouble(&ok);
  if (!ok) invalid(name, *text);
  return value;
}

std::optional<int> AttributeReader::integer(QStringView name, int minimum, int maximum) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  bool ok = false;
  const int value = text->trimmed().toInt(&ok);
  // Both bounds are inclusive.
  if (!ok || value < minimum || value > maximum) invalid(name, *text);
  return value;
}

std::optional<int> AttributeReader::length(QStringView name) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = text->trimmed().toDouble(&ok);
  // The range is checked before rounding, and "12.6" becomes 13.
  if (!ok || value < 0 || value > 100000) invalid(name, *text);
  return qRound(value);
}

std::optional<bool> AttributeReader::boolean(QStringView name) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  // Case is ignored: "TRUE" and "False" are accepted, anything else throws.
  if (text->compare(u"true", Qt::CaseInsensitive) == 0) return true;
  if (text->compare(u"false", Qt::CaseInsensitive) == 0) return false;
  invalid(name, *text);
}

std::optional<QMargins> AttributeReader::thickness(QStringView name) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  const auto values = numbers(*text);
  // Text with no numbers at all gives an empty list, which the switch below rejects.
  if (!values) invalid(name, *text);
  for (double v : *values) {
    if (v < 0 || v > 100000) invalid(name, *text);
  }
  const auto& v = *values;
  switch (v.size()) {
    case 1:
      // QMargins takes left, top, right, bottom: "8" is 8 on every side, "4,2" is 4 left and right
      // and 2 top and bottom; three values are refused.
      return QMargins(qRound(v[0]), qRound(v[0]), qRound(v[0]), qRound(v[0]));
    case 2:
      return QMargins(qRound(v[0]), qRound(v[1]), qRound(v[0]), qRound(v[1]));
    case 4:
      return QMargins(qRound(v[0]), qRound(v[1]), qRound(v[2]), qRound(v[3]));
    default:
      invalid(name, *text);
  }
}

std::optional<QPointF> AttributeReader::point(QStringView name) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  const auto values = numbers(*text);
  // Exactly two numbers, x then y.
  if (!values || values->size() != 2) invalid(name, *text);
  return QPointF((*values)[0], (*values)[1]);
}

std::optional<QColor> AttributeReader::colour(QStringView name) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  // Names are letters only, so that no other syntax QColor knows slips through.
  static const QRegularExpression kForm(
      QStringLiteral("^(#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})|[A-Za-z]+)$"));
  QColor colour;
  // Text outside the form never reaches QColor, so colour stays invalid and the value is refused.
  if (kForm.match(trimmed).hasMatch()) colour = QColor::fromString(trimmed);
  if (!colour.isValid()) invalid(name, *text);
  return colour;
}

std::optional<int> AttributeReader::choice(QStringView name, const QStringList& choices) {
  const auto text = take(name);
  if (!text) return std::nullopt;
  for (int i = 0; i < choices.size(); ++i) {
    // The text is trimmed and the first match wins.
    if (text->trimmed().compare(choices[i], Qt::CaseInsensitive) == 0) return i;
  }
  invalid(name, *text);
}

std::optional<QFont::Weight> AttributeReader::font_weight(QStringView name) {
  // kNames and kWeights are parallel, 11 entries each: Regular maps to Normal and SemiBold to
  // DemiBold.
  static const QStringList kNames = {
      QStringLiteral("Thin"),      QStringLiteral("ExtraLight"), QStringLiteral("Light"),
      QStringLiteral("Normal"),    QStringLiteral("Regular"),    QStringLiteral("Medium"),
      QStringLiteral("SemiBold"),  QStringLiteral("DemiBold"),   QStringLiteral("Bold"),
      QStringLiteral("ExtraBold"), QStringLiteral("Black")};
  static const QFont::Weight kWeights[] = {QFont::Thin,      QFont::ExtraLight, QFont::Light,
                                           QFont::Normal,    QFont::Normal,     QFont::Medium,
                                           QFont::DemiBold,  QFont::DemiBold,   QFont::Bold,
                                           QFont::ExtraBold, QFont::Black};
  const auto index = choice(name, kNames);
  if (!index) return std::nullopt;
  return kWeights[*index];
}

std::optional<GridLength> parse_grid_length(QStringView text) {
  const QString trimmed = text.trimmed().toString();
  // "auto" in any case.
  if (trimmed.compare(u"Auto", Qt::CaseInsensitive) == 0) return GridLength{GridLength::Auto, 0};
  bool ok = false;
  if (trimmed.endsWith(u'*')) {
    const QStringView share = QStringView(trimmed).chopped(1);
    // A bare "*" is a share of 1; "2.5*" is a share of 2.5, while 0 or more than 1000 is refused.
    if (share.isEmpty()) return GridLength{GridLength::Star, 1};
    const double value = share.toDouble(&ok);
    if (!ok || value <= 0 || value > 1000) return std::nullopt;
    return GridLength{GridLength::Star, value};
  }
  const double value = trimmed.toDouble(&ok);
  // Pixels run from 0 to 100000; "abc" gives nothing.
  if (!ok || value < 0 || value > 100000) return std::nullopt;
  return GridLength{GridLength::Pixels, value};
}

}  // namespace tovr::ui
