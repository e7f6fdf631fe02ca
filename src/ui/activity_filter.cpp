#include "ui/activity_filter.h"

#include <QEvent>
#include <QMouseEvent>

namespace tovr::ui {

bool ActivityFilter::eventFilter(QObject*, QEvent* event) {
  // An input passes the window and then widgets on its way; counting it more than once is
  // harmless (the mouse position is the global one, so a repeated move still is no activity).
  std::optional<app::InputKind> kind;
  int x = 0;
  int y = 0;
  switch (event->type()) {
    case QEvent::KeyPress:
      kind = app::InputKind::kKey;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      kind = app::InputKind::kMouseButton;
      break;
    case QEvent::Wheel:
      kind = app::InputKind::kWheel;
      break;
    case QEvent::MouseMove: {
      const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      kind = app::InputKind::kMouseMove;
      x = global.x();
      y = global.y();
      break;
    }
    default:
      break;
  }
  if (kind && tracker_.is_activity(*kind, x, y) && on_activity_) on_activity_();
  return false;
}

}  // namespace tovr::ui
