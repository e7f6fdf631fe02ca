#pragma once
// The markup read into a tree of elements and texts (QXmlStreamReader does the reading), for the
// renderer to build widgets from.
#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

namespace tovr::ui {

struct MarkupNode {
  /// The element's qualified name ("Grid", "Border.Background"); empty for a text node.
  QString name;
  /// A text node's text, as the reader delivered it (references resolved).
  QString text;
  /// Attributes by qualified name ("Width", "Grid.Row", "x:Name"), in document order; the
  /// "xml:space" attribute is taken out into preserve_space.
  std::vector<std::pair<QString, QString>> attributes;
  std::vector<MarkupNode> children;
  qint64 line = 0;
  /// White space is kept as written (xml:space="preserve" here or on an ancestor).
  bool preserve_space = false;

  bool is_text() const { return name.isEmpty(); }
};

/// The root element of markup. Comments and processing instructions are left out. Throws
/// MarkupError "InvalidMarkup" for text that is not well-formed or holds a document type
/// declaration, and for an xml:space value other than "preserve" or "default".
MarkupNode parse_markup(QStringView markup);

}  // namespace tovr::ui
