#!/usr/bin/env bash
# A person's first minutes with the application, under a private X server, with real key presses
# and clicks: the first run creates a wallet, Ctrl+L locks it, a wrong password is refused (the
# red message line shows), the right one unlocks, a search, a tag and a type narrow the record
# list (read through the accessibility tree), Ctrl+Q ends the program cleanly.
#   e2e_xvfb.sh BIN_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
WALLET_BIN="$1/tovrin-wallet"
work=$(mktemp -d)
trap 'xvfb_stop; rm -rf "$work"' EXIT
source "$root/tools/xvfb-session.sh"
source "$root/tests/window/a11y_session.sh"
xvfb_start "$work"
trap 'xvfb_stop; a11y_stop; rm -rf "$work"' EXIT
a11y_start "$work"
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/wallet.log" ] && sed 's/^/  wallet: /' "$work/wallet.log" | tail -n 60 >&2
  exit 1
}

wallet_start "$work/data"
wait_title 'Welcome and thank you' || fail "no first-run dialog"
xdotool type --delay 20 'correct horse battery'
xdotool key Tab
xdotool type --delay 20 'correct horse battery'
xdotool key Tab
xdotool type --delay 20 'a stable'
xdotool key Return
for _ in $(seq 50); do [ "$(main_title)" = "Tovrin Wallet" ] && break; sleep 0.1; done
[ "$(main_title)" = "Tovrin Wallet" ] || fail "not unlocked after the first run: '$(main_title)'"
[ -f "$work/data/wallet.db" ] || fail "no wallet.db after the first run"

wait_title '^Tovrin Wallet$' || fail "no main window"
xdotool key ctrl+l
wait_title 'Enter Master Password' || fail "Ctrl+L did not lock"
xdotool type --delay 20 'wrong guess'
xdotool key Return
sleep 0.5
shot "$work/wrong.png"
# The message line is drawn in its red: count the pixels near that colour.
red=$(convert "$work/wrong.png" -fuzz 20% -fill black +opaque '#C62828' -fill white \
  -opaque '#C62828' -format '%[fx:round(mean*w*h)]' info:)
[ "$red" -gt 50 ] || fail "no red message line after a wrong password ($red red pixels)"
[ "$(main_title)" = "Tovrin Wallet - Enter Master Password" ] || fail "unlocked by a wrong password: title '$(main_title)'"

xdotool type --delay 20 'correct horse battery'
xdotool key Return
for _ in $(seq 50); do [ "$(main_title)" = "Tovrin Wallet" ] && break; sleep 0.1; done
[ "$(main_title)" = "Tovrin Wallet" ] || fail "the right password did not unlock"

wait_title '^Tovrin Wallet$' || fail "no main window"
# The sample records, then a search, a tag and a type narrowing them.
a11y_wait_rows Records \
  'Amazon|Case Bank Checking|Central Airways|Gmail|Rimax VISA|* Click "New" to add a new record' ||
  fail "the record list does not show the sample records"
xdotool key ctrl+f
xdotool type --delay 20 'air'
a11y_wait_rows Records 'Central Airways' || fail "the search did not narrow the list"
a11y_click_tab Tags || fail "no Tags tab"
a11y_click_row Tags biz || fail "no tag biz"
a11y_wait_rows Records 'Case Bank Checking|Rimax VISA' || fail "the tag did not filter the list"
a11y_click_tab Types || fail "no Types tab"
a11y_click_row Types 'Credit Cards' || fail "no type Credit Cards"
a11y_wait_rows Records 'Rimax VISA' || fail "the type did not filter the list"

xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$WALLET_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$WALLET_PID" 2>/dev/null; then fail "Ctrl+Q did not end the program"; fi
wait "$WALLET_PID" || fail "the program ended with an error"
WALLET_PID=""
echo "end-to-end: ok"
