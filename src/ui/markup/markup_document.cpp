/*
 * Parses markup text into a MarkupNode tree with a pull reader. parse_markup skips to the first
 * start element and hands the reader to read_element. read_element recurses for each child element
 * and consumes events until its own end tag. Any reader error, document type declaration or bad
 * xml:space value becomes a MarkupError carrying the current line.
 */
#include "ui/markup/markup_document.h"

#include <QXmlStreamReader>

#include "ui/markup/markup_error.h"

namespace tovr::ui {

namespace {

[[noreturn]] void fail(const QXmlStreamReader& reader, const QString& what) {
  throw MarkupError(
      u"InvalidMarkup",
      QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(what).toStdU16String());
}

// inherited_preserve is the parent's effective flag. The node starts with it, and an xml:space
// attribute here overrides it, so children inherit the result. Example: a preserving parent with a
// child carrying xml:space="default" gives that child, and its texts, false.
MarkupNode read_element(QXmlStreamReader& reader, bool inherited_preserve) {
  MarkupNode node;
  node.name = reader.qualifiedName().toString();
  node.line = reader.lineNumber();
  node.preserve_space = inherited_preserve;
  for (const QXmlStreamAttribute& attribute : reader.attributes()) {
    const QString name = attribute.qualifiedName().toString();
    if (name == u"xml:space") {
      if (attribute.value() == u"preserve") {
        node.preserve_space = true;
      } else if (attribute.value() == u"default") {
        node.preserve_space = false;
      } else {
        fail(reader, QStringLiteral("xml:space must be \"preserve\" or \"default\""));
      }
      continue;
    }
    node.attributes.emplace_back(name, attribute.value().toString());
  }
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        node.children.push_back(read_element(reader, node.preserve_space));
        break;
      case QXmlStreamReader::Characters: {
        MarkupNode text;
        text.text = reader.text().toString();
        text.line = reader.lineNumber();
        text.preserve_space = node.preserve_space;
        // Adjacent texts (a text and a CDATA section) make one.
        if (!node.children.empty() && node.children.back().is_text()) {
          // The merged node keeps the line and preserve flag of its first piece.
          node.children.back().text += text.text;
        } else {
          node.children.push_back(std::move(text));
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        return node;
      case QXmlStreamReader::DTD:
        // fail never returns, so this case cannot fall through into default.
        fail(reader, QStringLiteral("document type declarations are not allowed"));
      default:
        break;  // comments, processing instructions
    }
  }
  // The loop only ends here when the input runs out before this element's end tag, so the reader's
  // error text names the cause.
  fail(reader, reader.errorString());
}

}  // namespace

MarkupNode parse_markup(QStringView markup) {
  QXmlStreamReader reader(markup.toString());
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        MarkupNode root = read_element(reader, false);
        // Only comments, processing instructions and white space may follow the root.
        while (!reader.atEnd()) reader.readNext();
        if (reader.hasError()) fail(reader, reader.errorString());
        return root;
      }
      case QXmlStreamReader::DTD:
        fail(reader, QStringLiteral("document type declarations are not allowed"));
      default:
        break;
    }
  }
  fail(reader, reader.hasError() ? reader.errorString() : QStringLiteral("no root element"));
}

}  // namespace tovr::ui
