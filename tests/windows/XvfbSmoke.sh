#!/usr/bin/env bash
# The real viewer on a virtual X display, driven with real X input: its main window appears with
# the caption "Nebulo", centred, at its designed outer size; a click on a sample in the file list
# shows it (the "FITS-Header" button, enabled only for a frame shown, then opens the header
# window captioned with the sample's full path, at its designed place and size); the header
# window's "Exit" hides only it; the viewer's "Exit" ends it with status 0. The caption-bar
# hints of both windows are checked as the window manager receives them. Then the viewer is
# started on a large frame's path: it shows that frame, and maximised, the frame's picture fills
# the grown image area (measured on a screenshot).
#
# usage: XvfbSmoke.sh NEBULO NEBULO-SAMPLES [--wm]
# With --wm the display runs the window manager xfwm4, which puts frames and caption bars around
# the windows; without, X reports no frame. Exits 77 (skipped) when Xvfb is not installed;
# scripts/setup installs it with xdotool, x11-utils, x11-apps, wmctrl, xfwm4 and dbus.
set -euo pipefail

nebulo=$(realpath -- "$1")
make_samples=$(realpath -- "$2")
here=$(dirname -- "$(realpath -- "$0")")
with_wm=0
[ "${3:-}" = --wm ] && with_wm=1

if ! command -v Xvfb >/dev/null; then
  echo "smoke: Xvfb is not installed, skipped"
  exit 77
fi
tools=(xdotool xwininfo xprop xwd python3)
[ "$with_wm" = 1 ] && tools+=(xfwm4 dbus-run-session wmctrl)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  # The window manager and its session bus end with the display.
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  # xfwm4's settings daemon may still write its settings into the folder while it ends.
  for _ in $(seq 50); do
    rm -rf "$work" 2>/dev/null && break
    sleep 0.1
  done
}
trap cleanup EXIT

fail() {
  echo "smoke: FAILED: $*"
  if [ -n "$xvfb_pid" ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then echo "(Xvfb has ended)"; fi
  for log in nebulo xvfb wm; do
    if [ -s "$work/$log.log" ]; then echo "--- $log output:"; cat "$work/$log.log"; fi
  done
  exit 1
}

# Running, and not just a child that has ended and waits to be reaped.
running() { [ -n "$app_pid" ] && [ -r "/proc/$app_pid/stat" ] && [ "$(sed 's/.*) //' "/proc/$app_pid/stat" | cut -d' ' -f1)" != Z ]; }
ended() { ! running; }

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

# Xvfb picks a free display itself and writes its number once it accepts clients. It must not
# reset when its last client leaves, which would turn away the next one for a moment.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
await "Xvfb did not start" grep -q '[0-9]' "$work/display"
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
unset WAYLAND_DISPLAY
await "the X display $DISPLAY does not answer" xwininfo -root
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The viewer saves its view choices in a folder of the run's own.
export XDG_CONFIG_HOME="$work/config"

if [ "$with_wm" = 1 ]; then
  # xfwm4 reads its settings over a session bus, and keeps them and its session in a home of its
  # own here; no accessibility bus is needed.
  mkdir "$work/home"
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" NO_AT_BRIDGE=1 \
    dbus-run-session -- xfwm4 --compositor=off >"$work/wm.log" 2>&1 &
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  await "xfwm4 did not start" wm_ready
fi

export QT_QPA_PLATFORM=xcb
(cd "$samples" && exec "$nebulo") >"$work/nebulo.log" 2>&1 &
app_pid=$!
expect_running=1

# Only visible windows: Qt keeps an unmapped helper window named after the program.
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
shown() { [ -n "$(visible "$1")" ]; }

# Where a window stands: its inside (CX, CY, CW, CH, from xwininfo) and its frame's extents (FL,
# FR, FT, FB; 0 without a window manager).
measure() {
  local info extents
  info=$(xwininfo -id "$1")
  CX=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  CY=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  CW=$(sed -n 's/.*Width: *//p' <<<"$info")
  CH=$(sed -n 's/.*Height: *//p' <<<"$info")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r FL FR FT FB <<<"${extents:-0,0,0,0}"
}
# The outer rectangle "left,top,width,height" of a window, frame included.
outer() {
  measure "$1"
  echo "$((CX - FL)),$((CY - FT)),$((CW + FL + FR)),$((CH + FT + FB))"
}
# A window's placement is final once the window manager has framed it (at once without one).
framed() { [ "$with_wm" = 0 ] || xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '='; }

# The functions a window asks the window manager for (_MOTIF_WM_HINTS): move 4, resize 2,
# minimise 8, maximise 16, close 32.
functions() { xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= *//p' | cut -d, -f2 | tr -d ' '; }
has() { [ $(($(functions "$1") & $2)) -ne 0 ]; }

await "no main window captioned \"Nebulo\" appeared" shown '^Nebulo$'
main=$(visible '^Nebulo$')
[ "$(xdotool getwindowname "$main")" = "Nebulo" ] || fail "main window caption"
xwininfo -id "$main" | grep -q 'Map State: IsViewable' || fail "main window not viewable"
await "the main window got no frame" framed "$main"

# 605 x 480 all told, centred on the 1024 x 768 screen; the frame's corner stands at the place.
placed_main() { [ "$(outer "$main")" = "209,144,605,480" ]; }
await "main window at $(outer "$main") (left,top,width,height), not 209,144,605,480" placed_main
has "$main" 8 && has "$main" 16 && has "$main" 32 ||
  fail "main window without minimise, maximise or close ($(functions "$main"))"
if [ "$with_wm" = 1 ]; then
  xprop -id "$main" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE || fail "the window manager does not let the main window maximise"
fi
measure "$main"
left=$CX
top=$CY

click() { xdotool mousemove --sync "$1" "$2" click 1; }

# The file list stands at (8,168) with rows 13 pixels high, sorted by name ignoring case.
sample=m51_luminance.fit
mapfile -t listed < <(cd "$samples" && ls -1 -- *.fit *.fts *.fits | LC_ALL=C sort -f)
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
await "the header window got no frame" framed "$header"
placed_header() { [ "$(outer "$header")" = "192,107,596,310" ]; }
await "header window at $(outer "$header") (left,top,width,height), not 192,107,596,310" placed_header
for function in 8 16 32; do
  ! has "$header" "$function" || fail "header window asks for function $function ($(functions "$header"))"
done
if [ "$with_wm" = 1 ]; then
  ! xprop -id "$header" _NET_WM_ALLOWED_ACTIONS | grep -Eq 'MINIMIZE|MAXIMIZE' ||
    fail "the window manager lets the header window minimise or maximise"
fi

# Its "Exit" hides it, and only it.
measure "$header"
click $((CX + 240 + 52)) $((CY + 256 + 12))
header_hidden() { ! shown '^FITS Header '; }
await "the header window's Exit did not hide it" header_hidden
shown '^Nebulo$' || fail "the main window went with the header window"
running || fail "the viewer ended with the header window"

# A click on the viewer's own "Exit" at X Y ends it, with status 0.
exit_at() {
  click "$1" "$2"
  expect_running=0
  await "the viewer did not end on Exit" ended
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" = 0 ] || fail "the viewer ended with status $status"
}
exit_at $((left + 8 + 96)) $((top + 400 + 16))

# Started on a large frame's path (from another folder), the viewer shows that frame: the header
# button lists its cards. Maximised (by the window manager, or made as large as the bare screen),
# the frame's picture, 4000 x 2670, fills the grown image area, scaled down whole with its
# proportions.
large=rosette_apsc.fits
(cd "$work" && exec "$nebulo" "$samples/$large") >"$work/nebulo.log" 2>&1 &
app_pid=$!
expect_running=1
await "no main window for $large" shown '^Nebulo$'
main=$(visible '^Nebulo$')
await "the main window got no frame" framed "$main"
await "main window at $(outer "$main"), not 209,144,605,480" placed_main
measure "$main"
click $((CX + 8 + 96)) $((CY + 360 + 16))
caption="FITS Header $samples/$large"
await "no header window captioned \"$caption\": $large not shown" header_shown
header=$(visible '^FITS Header ')
measure "$header"
click $((CX + 240 + 52)) $((CY + 256 + 12))
await "the header window's Exit did not hide it" header_hidden

if [ "$with_wm" = 1 ]; then
  wmctrl -i -r "$main" -b add,maximized_vert,maximized_horz
  maximised() { xprop -id "$main" _NET_WM_STATE | grep MAXIMIZED_VERT | grep -q MAXIMIZED_HORZ; }
  await "the window manager did not maximise the main window" maximised
else
  xdotool windowmove "$main" 0 0 windowsize "$main" 1024 768
fi
grown() { measure "$main"; [ $((CW + FL + FR)) = 1024 ] && [ $((CY + CH + FB)) -ge 700 ]; }
await "the main window did not grow to the screen ($(outer "$main"))" grown
# The image area by the layout's rule: its designed 371 x 289 and all the growth over the
# window's minimum size (the designed outer size less the frame the window first had; a
# maximised window may lose its frame's sides).
read -r min_w min_h < <(xprop -id "$main" WM_NORMAL_HINTS | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p')
[ -n "$min_w" ] || fail "the main window tells no minimum size"
area_w=$((371 + CW - min_w))
area_h=$((289 + CH - min_h))
if ((4000 * area_h >= 2670 * area_w)); then
  fit_w=$area_w fit_h=$(((2 * 2670 * area_w + 4000) / 8000))
else
  fit_h=$area_h fit_w=$(((2 * 4000 * area_h + 2670) / 5340))
fi
[ "$fit_w" -gt 371 ] && [ "$fit_h" -gt 289 ] || fail "an image area of $area_w x $area_h has not grown"
fills() {
  xwd -root -silent -out "$work/screen.xwd" &&
    [ "$(python3 "$here/PictureExtent.py" "$work/screen.xwd" $((CX + 208)) $((CY + 8)) "$area_w" "$area_h")" = "$fit_w $fit_h" ]
}
await "the picture does not fill the $area_w x $area_h image area as $fit_w x $fit_h (it shows as $(python3 "$here/PictureExtent.py" "$work/screen.xwd" $((CX + 208)) $((CY + 8)) "$area_w" "$area_h"))" fills

# Exit, moved down with the growth, ends it.
exit_at $((CX + 8 + 96)) $((CY + 400 + area_h - 289 + 16))
echo "smoke: passed$([ "$with_wm" = 1 ] && echo " under xfwm4")"
