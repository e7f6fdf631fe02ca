#pragma once
// The widget behind TextBlock: formatted text (runs, bold, italic, line breaks, hyperlinks) laid
// out by a QTextDocument that the renderer fills through a cursor, so a text is never read as
// markup of any kind. Wrapping breaks between words and, where a word is longer than the line,
// inside it. Hyperlinks are clicked with the mouse or, with the block focused, Enter or Space
// (which opens the block's first link).
#include <QBrush>
#include <QTextDocument>
#include <QWidget>
#include <functional>
#include <vector>

namespace tovr::ui {

class MarkupTextBlock : public QWidget {
  Q_OBJECT

 public:
  /// Called with a hyperlink's Tag when it is activated.
  using LinkHandler = std::function<void(const QString& tag)>;

  explicit MarkupTextBlock(QWidget* parent = nullptr);

  /// The document the renderer fills; call content_ready() afterwards.
  QTextDocument& document() { return document_; }
  /// Adds a hyperlink's Tag and answers the anchor text its characters must carry.
  QString add_link(const QString& tag);
  void set_link_handler(LinkHandler handler) { link_handler_ = std::move(handler); }
  void set_wrapping(bool wrap);
  void set_text_alignment(Qt::Alignment alignment);
  void set_background(const QBrush& brush) { background_ = brush; }
  /// Takes the finished content: sizes, focus and the accessible name (the text itself, unless
  /// the markup gave one).
  void content_ready();

  QString text() const { return document_.toPlainText(); }
  const std::vector<QString>& link_tags() const { return links_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The Tag of the link under pos, or -1.
  int link_at(const QPointF& pos) const;
  void activate(int link);
  QSizeF text_size_for_width(qreal width) const;

  mutable QTextDocument document_;
  std::vector<QString> links_;
  LinkHandler link_handler_;
  QBrush background_ = Qt::NoBrush;
  bool wrap_ = false;
  QSize natural_size_;  // unwrapped text size
  int pressed_link_ = -1;
  mutable int cached_width_ = -1;
  mutable int cached_height_ = 0;
};

}  // namespace tovr::ui
