# Helpers for driving tovrin-wallet under a private X server like a person (sourced by
# tools/screenshots.sh and the end-to-end test). Needs Xvfb, xdotool and ImageMagick's import.
#   xvfb_start WORKDIR      starts Xvfb on a free display, exports DISPLAY and a private
#                           XDG_RUNTIME_DIR, and stops everything it started on exit
#   wallet_start DATADIR    starts the built application; its process id in WALLET_PID
#   wait_title REGEX [S]    waits until a window's title matches; its id in WINDOW
#   shot FILE               saves the screen as a PNG
XVFB_PID=""
WALLET_PID=""

xvfb_stop() {
  local pid
  for pid in $WALLET_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  WALLET_PID=""
  XVFB_PID=""
}

xvfb_start() {
  local work=$1
  mkdir -p "$work/run"
  chmod 700 "$work/run"
  export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
  export QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local display=""
  read -r -t 10 display <&"$displayfd" || { echo "Xvfb did not start" >&2; return 1; }
  exec {displayfd}<&-
  export DISPLAY=":$display"
  trap xvfb_stop EXIT
}

wallet_start() {
  "$WALLET_BIN" --data-dir "$1" >>"$(dirname "$1")/wallet.log" 2>&1 &
  WALLET_PID=$!
}

wait_title() {
  local pattern=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 10; i++)); do
    WINDOW=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1 || true)
    if [ -n "$WINDOW" ]; then
      xdotool windowfocus --sync "$WINDOW" 2>/dev/null
      sleep 0.3
      return 0
    fi
    sleep 0.1
  done
  echo "no window titled like '$pattern'; windows now:" >&2
  xdotool search --name '.' getwindowname %@ >&2 2>/dev/null
  return 1
}

# The title of the visible window whose title begins with Tovrin Wallet.
main_title() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Tovrin Wallet' 2>/dev/null || true); do
    xdotool getwindowname "$id"
  done | sort | tail -1
}

shot() { import -window root "$1"; }
