#pragma once
// The widget behind EditBox: a read-only, selectable plain-text edit (the notes) whose height is
// that of its text at the width it gets, up to the element's MaxHeight, so that a page around it
// scrolls as a whole; its own scroll bar appears only past MaxHeight. Tab leaves it.
#include <QString>
#include <QTextEdit>

namespace tovr::ui {

class MarkupEditBox : public QTextEdit {
  Q_OBJECT

 public:
  explicit MarkupEditBox(QWidget* parent = nullptr);

  /// Replaces the text (plain text, never interpreted).
  void set_text(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
};

}  // namespace tovr::ui
