/*
 * Keeps one sync's transfer state (direction, expected total, bytes done) and turns it into
 * progress reports in 1/1024 units through the optional callbacks. begin_transfer sets the
 * direction and resets the count before transferred and in_flight report, and end_transfer
 * switches in-flight reports off.
 */
#include "sync/control.h"

#include <algorithm>

#include "core/errors.h"

namespace tovr::sync {

SyncControl::SyncControl(ProgressFn progress, CancelFn canceled)
    : progress_(std::move(progress)), canceled_(std::move(canceled)) {}

void SyncControl::progress(std::u16string_view text, std::int32_t ratio) const {
  if (progress_) progress_(text, ratio);
}

void SyncControl::check_canceled() const {
  if (canceled_ && canceled_()) throw OperationCanceled();
}

std::int32_t SyncControl::ratio(std::int64_t done, std::int64_t total) {
  // Computed in 64 bits. For example, done 300 of total 1200 gives 256, and done past total caps
  // at 1024.
  if (total <= 0 || done <= 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(done * 1024 / total, 1024));
}

std::u16string_view SyncControl::transfer_text() const {
  return direction_ == TransferDirection::Receiving ? u"Receiving" : u"Sending";
}

void SyncControl::begin_transfer(TransferDirection direction, std::int64_t total) {
  direction_ = direction;
  total_ = std::max<std::int64_t>(total, 0);
  done_ = 0;
  progress(transfer_text(), 0);
}

void SyncControl::set_total(std::int64_t total) { total_ = std::max<std::int64_t>(total, 0); }

void SyncControl::transferred(std::int64_t done) {
  done_ = done;
  progress(transfer_text(), ratio(done_, total_));
}

void SyncControl::in_flight(TransferDirection leg, std::int64_t body_bytes) {
  if (total_ == 0 || relay_wait_ || leg != direction_) return;
  // The estimate is added to done_ without being stored, so the next transferred call replaces it.
  // For example, 4000 body bytes count as 3000.
  progress(transfer_text(), ratio(done_ + body_bytes * 3 / 4, total_));
}

void SyncControl::end_transfer() { total_ = 0; }

}  // namespace tovr::sync
