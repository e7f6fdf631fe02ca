#pragma once
// The widget behind EditBox: a read-only, selectable plain-text edit (the notes) whose height is
// that of its text at the width it gets, up to the element's MaxHeight, so that a page around it
// scrolls as a whole; its own scroll bar appears only past MaxHeight. Tab leaves it.
#include <QString>
#include <QTextEdit>
#include <functional>

namespace tovr::ui {

class MarkupEditBox : public QTextEdit {
  Q_OBJECT

 public:
  explicit MarkupEditBox(QWidget* parent = nullptr);

  /// Replaces the text (plain text, never interpreted).
  void set_text(const QString& text);

  /// Takes the selected text when the user copies it (Ctrl+C, Copy of the context menu), in place
  /// of the clipboard. With a handler the selection leaves the box only through it: drags and the
  /// X11 primary selection carry nothing.
  using CopyHandler = std::function<void(const QString& text)>;
  void set_copy_handler(CopyHandler handler) { copy_handler_ = std::move(handler); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  void copy_selection();

  CopyHandler copy_handler_;
};

}  // namespace tovr::ui
