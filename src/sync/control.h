#pragma once
// What a running sync reports to its task and asks of it: progress texts with ratios, the
// transfer progress of the database stream, and whether the task was asked to cancel.
#include <cstdint>
#include <functional>
#include <string_view>

namespace tovr::sync {

enum class TransferDirection { Receiving, Sending };

/// Progress and cancellation of one sync. All calls come from the sync's thread (the transport's
/// in-flight reports too); not thread-safe.
class SyncControl {
 public:
  /// A progress text with a ratio in 1/1024, or -1 for none.
  using ProgressFn = std::function<void(std::u16string_view text, std::int32_t ratio)>;
  /// True once the task was asked to cancel.
  using CancelFn = std::function<bool()>;

  /// Either function may be empty (no reports; never canceled).
  explicit SyncControl(ProgressFn progress = {}, CancelFn canceled = {});

  void progress(std::u16string_view text, std::int32_t ratio = -1) const;
  /// Throws OperationCanceled when the task was asked to cancel.
  void check_canceled() const;

  // ---- Transfer progress --------------------------------------------------------------------

  /// A transfer starts: expected total (0 when unknown) and direction; reports "Receiving" or
  /// "Sending" at 0.
  void begin_transfer(TransferDirection direction, std::int64_t total);
  /// A new expected total (a peer told the size once the transfer ran).
  void set_total(std::int64_t total);
  /// Bytes done so far, before the next request; reports the ratio.
  void transferred(std::int64_t done);
  /// The transport's report of body bytes moved by the request in flight, on the leg given by
  /// direction (sending the request, receiving the answer). Three quarters of them count (the
  /// body carries Base64); the report is used only while an expected total is set, no relay
  /// wait is in progress and the leg matches the transfer's direction.
  void in_flight(TransferDirection leg, std::int64_t body_bytes);
  /// The transfer is over: the expected total is cleared.
  void end_transfer();
  /// While set, in-flight reports are ignored (a receive that waits on the relay).
  void set_relay_wait(bool waiting) { relay_wait_ = waiting; }

  std::int64_t expected_total() const { return total_; }

  /// done * 1024 / total, capped at 1024; 0 when total is 0.
  static std::int32_t ratio(std::int64_t done, std::int64_t total);

 private:
  std::u16string_view transfer_text() const;

  ProgressFn progress_;
  CancelFn canceled_;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  TransferDirection direction_ = TransferDirection::Receiving;
  bool relay_wait_ = false;
};

}  // namespace tovr::sync
