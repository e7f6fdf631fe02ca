#pragma once
// The one clipboard service of the application, without the clipboard itself: every copy goes
// through it. It remembers a digest (never the text) of what the wallet put on the clipboard,
// clears the clipboard after the chosen delay, on lock and on exit, and only while the clipboard
// still holds what the wallet put there: a clipboard someone else changed is left alone.
// Times are wall-clock UTC seconds (clock::utc_seconds), so time asleep counts. Same thread as
// the windows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovr::app {

/// The system clipboard as the guard needs it (the window layer supplies the real one).
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  /// Puts text on the clipboard; secret marks it for clipboard managers to skip.
  virtual void put(std::u16string_view text, bool secret) = 0;
  /// The text the clipboard holds now (empty when it holds none).
  virtual std::u16string current() = 0;
  /// Empties the clipboard.
  virtual void clear() = 0;
};

class ClipboardGuard {
 public:
  /// backend must outlive the guard.
  explicit ClipboardGuard(ClipboardBackend& backend) : backend_(backend) {}

  /// Copies text and remembers it as the wallet's. label names what was copied (a field name) for
  /// the countdown. clear_delay_seconds: clear after that many seconds; 0 never (it is still
  /// cleared on lock and exit).
  void copy(std::u16string_view text, std::u16string label, bool secret,
            std::int32_t clear_delay_seconds);
  /// Whether the clipboard still holds what the wallet put there last.
  bool holds_ours();
  /// Empties the clipboard when it holds what the wallet put there (lock, exit); forgets it in
  /// any case. True when it was emptied.
  bool clear_if_ours();
  /// Called about every second: clears when the delay ran out, and forgets a copy someone else
  /// replaced. True when the countdown changed state (ended or was dropped).
  bool tick();

  struct Countdown {
    std::u16string label;
    std::int64_t seconds_left = 0;
  };
  /// The running countdown, or nullopt when nothing of the wallet's waits to be cleared.
  std::optional<Countdown> countdown() const;

 private:
  ClipboardBackend& backend_;
  std::optional<std::string> digest_;  // of what the wallet put there; nullopt when nothing
  std::u16string label_;
  std::optional<std::int64_t> deadline_;  // UTC seconds
};

}  // namespace tovr::app
