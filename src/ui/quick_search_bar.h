#pragma once
// CQuickSearchBar: the search box of the toolbar. A magnifier in front, a clear button behind
// the text while there is some, Escape empties it. Every change of the text is reported at once:
// the lists follow as the user types. GUI thread only.
#include <QLineEdit>

namespace tovr::ui {

class CQuickSearchBar : public QLineEdit {
  Q_OBJECT

 public:
  explicit CQuickSearchBar(QWidget* parent = nullptr);

  /// Command 1031: the focus, with all of the text selected.
  void focus_and_select();
  /// Empties the text (the change is reported like any other).
  void empty();

  QSize sizeHint() const override;

 signals:
  /// The text changed, by typing, by the clear button or by a program.
  void search_text_changed(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QAction* clear_action_;
};

}  // namespace tovr::ui
