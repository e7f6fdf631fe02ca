#pragma once
// A rendered markup page: the widget tree built from one Page element. It reports what the user
// does with the page's interactive elements by their Tag.
#include <QObject>
#include <QString>

#include "ui/markup/markup_panel.h"

class QAbstractButton;
class QScrollArea;

namespace tovr::ui {

class MarkupEditBox;

class MarkupPage : public MarkupPanel {
  Q_OBJECT

 public:
  explicit MarkupPage(QWidget* parent = nullptr);

  /// The first element (in document order) whose Tag is tag (compared without regard to case),
  /// or null. For a clickable picture that is its button, for a text its text block.
  QWidget* element_by_tag(const QString& tag) const;
  /// The EditBox whose Tag is tag, or null.
  MarkupEditBox* edit_box(const QString& tag) const;
  /// The CheckBox or RadioButton whose Tag is tag, or null.
  QAbstractButton* toggle(const QString& tag) const;

  /// The height the page's content wants at width: for a page whose root element is a
  /// ScrollViewer, the height of everything it holds (no scrolling needed), else the page's own
  /// height for that width.
  int preferred_height(int width) const;

  /// Used by the renderer.
  void set_root_scroll_area(QScrollArea* area) { root_scroll_area_ = area; }
  void report_activated(const QString& tag) { emit activated(tag); }
  void report_toggled(const QString& tag, bool checked) { emit toggled(tag, checked); }

 signals:
  /// A Hyperlink (text or picture) was clicked or activated from the keyboard.
  void activated(const QString& tag);
  /// A CheckBox or RadioButton with a Tag changed its state.
  void toggled(const QString& tag, bool checked);

 private:
  QScrollArea* root_scroll_area_ = nullptr;
};

}  // namespace tovr::ui
