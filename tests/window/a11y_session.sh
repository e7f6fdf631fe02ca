# The accessibility bus for the end-to-end tests (sourced after tools/xvfb-session.sh): a private
# session bus with the AT-SPI bus launcher on it, and tovrin-wallet started with accessibility on,
# so that tests/window/a11y_tree.py reads the windows as a screen reader would.
#   a11y_start WORKDIR        starts both and exports DBUS_SESSION_BUS_ADDRESS; a11y_stop ends them
#   a11y_rows LIST            the rows of the list named LIST
#   a11y_wait_rows LIST TEXT  waits (5 s) until those rows, joined by "|", are TEXT
#   a11y_click_row LIST ROW   clicks the middle of that row; a11y_click_tab NAME clicks a tab
A11Y_BUS_PID=""
A11Y_LAUNCHER_PID=""
A11Y_TREE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/a11y_tree.py"

a11y_stop() {
  local pid
  for pid in $A11Y_LAUNCHER_PID $A11Y_BUS_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  A11Y_BUS_PID=""
  A11Y_LAUNCHER_PID=""
}

a11y_start() {
  local work=$1 i
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus.address" \
    >"$work/bus.log" 2>&1 &
  A11Y_BUS_PID=$!
  for i in $(seq 50); do [ -s "$work/bus.address" ] && break; sleep 0.1; done
  [ -s "$work/bus.address" ] || { echo "no session bus" >&2; return 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.address")
  export DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y.log" 2>&1 &
  A11Y_LAUNCHER_PID=$!
  # The application asks for the accessibility bus at start: it must be there by then.
  for i in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' &&
      return 0
    sleep 0.1
  done
  echo "no accessibility bus" >&2
  return 1
}

a11y_rows() { /usr/bin/python3 "$A11Y_TREE" rows "$1"; }

a11y_wait_rows() {
  local list=$1 expected=$2 actual="" i
  for i in $(seq 50); do
    actual=$(a11y_rows "$list" 2>/dev/null | paste -sd '|' || true)
    [ "$actual" = "$expected" ] && return 0
    sleep 0.1
  done
  echo "the list $list shows '$actual', not '$expected'" >&2
  return 1
}

a11y_click_at() {
  local at
  at=$("$@") || return 1
  # shellcheck disable=SC2086
  xdotool mousemove --sync $at click 1
  sleep 0.2
}
a11y_click_row() { a11y_click_at /usr/bin/python3 "$A11Y_TREE" center "$1" "$2"; }
a11y_click_tab() { a11y_click_at /usr/bin/python3 "$A11Y_TREE" tab "$1"; }
