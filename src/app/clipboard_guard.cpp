/*
 * Tracks the wallet's last clipboard copy by a hash of its UTF-8 text and an optional UTC
 * deadline. tick, clear_if_ours and countdown act only while that hash is set, and each ending
 * resets the hash, the deadline and the label together.
 */
#include "app/clipboard_guard.h"

#include "core/clock.h"
#include "core/text.h"
#include "wallet/crypto.h"

namespace tovr::app {

namespace {

std::string digest_of(std::u16string_view text) {
  wallet::Hash hash;
  hash.update(to_utf8(text));
  return hash.final();
}

}  // namespace

void ClipboardGuard::copy(std::u16string_view text, std::u16string label, bool secret,
                          std::int32_t clear_delay_seconds) {
  backend_.put(text, secret);
  digest_ = digest_of(text);
  label_ = std::move(label);
  if (clear_delay_seconds > 0)
    deadline_ = clock::utc_seconds() + clear_delay_seconds;
  else
    deadline_.reset();
}

bool ClipboardGuard::holds_ours() {
  if (!digest_) return false;
  const std::u16string now = backend_.current();
  // An empty clipboard never counts as ours, even when the wallet copied empty text.
  return !now.empty() && digest_of(now) == *digest_;
}

bool ClipboardGuard::clear_if_ours() {
  const bool ours = holds_ours();
  if (ours) backend_.clear();
  digest_.reset();
  deadline_.reset();
  label_.clear();
  return ours;
}

// Returns true once per ending: either the clipboard changed elsewhere (the state is forgotten and
// nothing is cleared), or the deadline passed (the clipboard is cleared).
bool ClipboardGuard::tick() {
  if (!digest_) return false;
  if (!holds_ours()) {
    digest_.reset();
    deadline_.reset();
    label_.clear();
    return true;
  }
  if (deadline_ && clock::utc_seconds() >= *deadline_) {
    clear_if_ours();
    return true;
  }
  return false;
}

std::optional<ClipboardGuard::Countdown> ClipboardGuard::countdown() const {
  if (!digest_ || !deadline_) return std::nullopt;
  const std::int64_t left = *deadline_ - clock::utc_seconds();
  // Between the deadline and the next tick, the count shows 0 rather than a negative number.
  return Countdown{label_, left > 0 ? left : 0};
}

}  // namespace tovr::app
