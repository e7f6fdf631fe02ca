#pragma once
// The application-wide watch on keyboard and mouse input (app/shell_rules.h ActivityTracker): each
// real input, in any window of the application, calls the handler. GUI thread.
#include <QObject>
#include <functional>

#include "app/shell_rules.h"

namespace tovr::ui {

class ActivityFilter : public QObject {
 public:
  /// on_activity runs for every input that counts as activity.
  explicit ActivityFilter(std::function<void()> on_activity, QObject* parent = nullptr)
      : QObject(parent), on_activity_(std::move(on_activity)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> on_activity_;
  app::ActivityTracker tracker_;
};

}  // namespace tovr::ui
