#!/usr/bin/env bash
# The real viewer on a virtual X display, driven with real X input: its main window appears with
# the caption "Nebulo", centred; a click on a sample in the file list shows it (the "FITS-Header"
# button, enabled only for a frame shown, then opens the header window captioned with the
# sample's full path); the header window's "Exit" hides it; the viewer's "Exit" ends it with
# status 0.
#
# usage: XvfbSmoke.sh NEBULO NEBULO-SAMPLES
# Exits 77 (skipped) when Xvfb is not installed; scripts/setup installs it with xdotool and
# x11-utils.
set -euo pipefail

nebulo=$(realpath -- "$1")
make_samples=$(realpath -- "$2")

if ! command -v Xvfb >/dev/null; then
  echo "smoke: Xvfb is not installed, skipped"
  exit 77
fi
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "smoke: FAILED: $*"
  if [ -s "$work/nebulo.log" ]; then echo "--- viewer output:"; cat "$work/nebulo.log"; fi
  if [ -s "$work/xvfb.log" ]; then echo "--- Xvfb output:"; cat "$work/xvfb.log"; fi
  exit 1
}

# Polls a command (up to 20 s) until it succeeds; gives up at once when the viewer has ended
# while it should be running.
expect_running=0
await() {
  local what=$1
  shift
  for _ in $(seq 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    if [ "$expect_running" = 1 ] && ended; then fail "$what: the viewer has ended"; fi
    sleep 0.1
  done
  fail "$what"
}

"$make_samples" "$work/samples" >/dev/null
samples=$(cd "$work/samples" && pwd -P)

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
await "Xvfb did not start" grep -q '[0-9]' "$work/display"
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
unset WAYLAND_DISPLAY
await "the X display $DISPLAY does not answer" xwininfo -root
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

(cd "$samples" && exec "$nebulo") >"$work/nebulo.log" 2>&1 &
app_pid=$!
expect_running=1

# Only visible windows: Qt keeps an unmapped helper window named after the program.
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
shown() { [ -n "$(visible "$1")" ]; }
# Running, and not just a child that has ended and waits to be reaped.
running() { [ -r "/proc/$app_pid/stat" ] && [ "$(sed 's/.*) //' "/proc/$app_pid/stat" | cut -d' ' -f1)" != Z ]; }
ended() { ! running; }

await "no main window captioned \"Nebulo\" appeared" shown '^Nebulo$'
main=$(visible '^Nebulo$')
[ "$(xdotool getwindowname "$main")" = "Nebulo" ] || fail "main window caption"
xwininfo -id "$main" | grep -q 'Map State: IsViewable' || fail "main window not viewable"

# Without a window manager there is no frame: the window is 605 x 480, centred on 1024 x 768.
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" = 605 ] && [ "$HEIGHT" = 480 ] || fail "main window is ${WIDTH}x${HEIGHT}, not 605x480"
[ "$X" = 209 ] && [ "$Y" = 144 ] || fail "main window at $X,$Y, not centred at 209,144"
left=$X
top=$Y

click() { xdotool mousemove --sync "$1" "$2" click 1; }

# The file list stands at (8,168) with rows 13 pixels high, sorted by name ignoring case.
sample=m51_luminance.fit
mapfile -t listed < <(cd "$samples" && ls -1 -- *.fit *.fts | LC_ALL=C sort -f)
row=-1
for i in "${!listed[@]}"; do [ "${listed[$i]}" = "$sample" ] && row=$i; done
[ "$row" -ge 0 ] || fail "$sample is not among the samples"
click $((left + 8 + 60)) $((top + 168 + 2 + 13 * row + 6))

running || fail "the viewer ended after the click in the file list"
[ "$(xdotool getwindowname "$main")" = "Nebulo" ] || fail "main window gone after the click"

# The header button, enabled only once a frame is shown, opens the header window for it.
click $((left + 8 + 96)) $((top + 360 + 16))
caption="FITS Header $samples/$sample"
header_shown() { xdotool search --onlyvisible --name '^FITS Header ' getwindowname %@ 2>/dev/null | grep -Fxq "$caption"; }
await "no header window captioned \"$caption\"" header_shown
header=$(visible '^FITS Header ')
eval "$(xdotool getwindowgeometry --shell "$header")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "192,107,596,310" ] || fail "header window at $X,$Y sized ${WIDTH}x$HEIGHT"

# Its "Exit" hides it, and only it.
click $((192 + 240 + 52)) $((107 + 256 + 12))
header_hidden() { ! shown '^FITS Header '; }
await "the header window's Exit did not hide it" header_hidden
shown '^Nebulo$' || fail "the main window went with the header window"
running || fail "the viewer ended with the header window"

# The viewer's own "Exit" ends it, with status 0.
click $((left + 8 + 96)) $((top + 400 + 16))
expect_running=0
await "the viewer did not end on Exit" ended
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" = 0 ] || fail "the viewer ended with status $status"
echo "smoke: passed"
