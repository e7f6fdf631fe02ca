#!/usr/bin/env bash
# Saves a PNG of every screen of tovrin-wallet built so far, under a private X server, on a new
# sample wallet made through the first run:  tools/screenshots.sh DIR
# Needs the built program (scripts/build.sh build -- tovrin-wallet), Xvfb, xdotool, ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: tools/screenshots.sh DIR}
mkdir -p "$out"
WALLET_BIN=${WALLET_BIN:-$root/build/bin/tovrin-wallet}
work=$(mktemp -d)
source "$root/tools/xvfb-session.sh"
xvfb_start "$work"
trap 'xvfb_stop; rm -rf "$work"' EXIT

window_shot() {
  sleep 0.4
  import -window "$WINDOW" "$out/$1.png"
  echo "$out/$1.png"
}
unlocked() {
  local _
  for _ in $(seq 50); do [ "$(main_title)" = "Tovrin Wallet" ] && return 0; sleep 0.1; done
  return 1
}

wallet_start "$work/data"
wait_title 'Welcome and thank you'
window_shot first-run
xdotool type --delay 10 'correct horse battery'
xdotool key Tab
xdotool type --delay 10 'correct horse battery'
xdotool key Tab
xdotool type --delay 10 'the horse, the battery'
xdotool key Return
unlocked
wait_title '^Tovrin Wallet$'
window_shot unlocked

xdotool key ctrl+l
wait_title 'Enter Master Password'
window_shot lock-screen

xdotool type --delay 10 'wrong guess'
xdotool key Return
sleep 0.3
window_shot wrong-password
xdotool key alt+h
window_shot wrong-password-hint

for i in 2 3 4 5; do
  xdotool type --delay 10 "wrong guess $i"
  xdotool key Return
  sleep 0.2
done
window_shot five-failures

xdotool type --delay 10 'correct horse battery'
xdotool key Return
unlocked
wait_title '^Tovrin Wallet$'

# The main window at 1280 x 800 on the sample wallet: as it opens, with the File menu, and
# narrowed to a tag. Menus are windows of their own: those shots take the whole screen.
xdotool windowmove --sync "$WINDOW" 0 0
xdotool windowsize --sync "$WINDOW" 1280 800
window_shot main-window
xdotool key alt+f
sleep 0.3
shot "$out/main-window-file-menu.png"
echo "$out/main-window-file-menu.png"
xdotool key Escape
xdotool key alt+t
sleep 0.2
xdotool key Down Down
sleep 0.3
shot "$out/main-window-tools-menu.png"
echo "$out/main-window-tools-menu.png"
xdotool key Escape Escape
xdotool key ctrl+f
xdotool type --delay 10 'a'
window_shot main-window-search
xdotool key F6
xdotool key ctrl+q

# Every picture of the artwork on one sheet.
"$root/tools/icon-sheet.sh" "$out/icon-sheet.png" >/dev/null
echo "$out/icon-sheet.png"
