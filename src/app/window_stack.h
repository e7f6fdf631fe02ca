#pragma once
// The wallet window stack: the application's open top-level windows, newest last. The main window
// is at the bottom; each dialog and message box pushes itself while it is open. Lock and sync
// requests go to the top, and when a window leaves while one is on its way, the request passes
// on to the window below. Window is whatever identifies a window (a pointer); the stack does not
// own them. Same thread as the windows.
#include <algorithm>
#include <optional>
#include <vector>

namespace tovr::app {

/// What a leaving window passes on to the new top of the stack.
enum class PassOn {
  kNothing,
  kLock,       ///< a lock request: 2047 to a dialog, command 1003 to the main window
  kSyncClose,  ///< a sync replaced the content: 2048 to a dialog
};

template <class Window>
class WindowStack {
 public:
  void push(Window window) {
    remove(window);
    windows_.push_back(window);
  }
  /// Removes window wherever it is (a window closed out of order leaves no stale entry).
  void remove(Window window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  }
  /// The window that has the user's attention, or nullopt when the stack is empty.
  std::optional<Window> top() const {
    if (windows_.empty()) return std::nullopt;
    return windows_.back();
  }
  bool empty() const { return windows_.empty(); }
  std::size_t size() const { return windows_.size(); }
  bool contains(Window window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
  }

  /// A window leaves. When it was the top and a lock (else a sync close) is on its way, the new
  /// top gets that request; target is then the new top. A window that leaves from below the top
  /// passes nothing on: the top still has the request.
  struct Leave {
    PassOn pass_on = PassOn::kNothing;
    std::optional<Window> target;
  };
  Leave leave(Window window, bool lock_requested, bool sync_close_requested) {
    const bool was_top = top() == window;
    remove(window);
    Leave result;
    if (!was_top || empty()) return result;
    if (lock_requested)
      result.pass_on = PassOn::kLock;
    else if (sync_close_requested)
      result.pass_on = PassOn::kSyncClose;
    if (result.pass_on != PassOn::kNothing) result.target = top();
    return result;
  }

 private:
  std::vector<Window> windows_;
};

}  // namespace tovr::app
