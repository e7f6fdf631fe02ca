#pragma once
// The wait cursor for the length of a scope, when a list refresh has many rows to go through.
#include <QApplication>

namespace tovr::ui {

/// Lists with more rows than this show the wait cursor while they refresh.
inline constexpr std::size_t kManyRows = 100;

class WaitCursor {
 public:
  explicit WaitCursor(bool show) : shown_(show) {
    if (shown_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (shown_) QApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool shown_;
};

}  // namespace tovr::ui
