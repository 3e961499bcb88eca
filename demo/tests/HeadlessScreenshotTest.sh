#!/usr/bin/env bash
# The headless demo's screenshots show the open-file dialog as it is shown. Runs the program the
# way scripts/demo does without a display (scripts/demo-headless, its own virtual X server), with
# the SDK installed in a registry of its own and cards of its own, presses OK in the card dialog,
# clicks the browse button, waits for the file dialog, then takes a screenshot with the line the
# script prints and waits for the script's own periodic one: in both, the dialog's area must not be
# one flat colour (the fault was a black box there).
#
#   HeadlessScreenshotTest.sh <scripts/demo-headless> <program> <vx7000cast-install>
#
# Every wait is on something happening, with a generous guard for a loaded machine.
set -euo pipefail
headless="$1"
program="$2"
install="$3"

work="$(mktemp -d "${TMPDIR:-/tmp}/vx-demo-shot.XXXXXX")"
# The OS layer's named objects (the SDK's card mutexes among them) in a table of this run's own,
# so that a demo or a test running beside it is not taken for another program using the card.
namespace="demo-shot-$$-${work##*.}"
run_pid=""
cleanup() {
  if [ -n "$run_pid" ]; then
    # The script, its virtual X server and the program run in a session of their own.
    kill -TERM -- "-$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  rm -f "/dev/shm/vxos.$(id -u).$namespace" "/dev/shm/vxos.$(id -u).$namespace".*
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  trap - ERR
  echo "FAIL: $*" >&2
  echo "--- the script's output:" >&2
  cat "$work/out.log" >&2 || true
  exit 1
}

trap 'fail "line $LINENO failed"' ERR

# running: the script (and so its X server and the program) has not ended.
running() { [ -z "$run_pid" ] || kill -0 "$run_pid" 2>/dev/null; }
# wait_for <what> <guard in seconds> <command...>: polls the command until it succeeds.
wait_for() {
  local what="$1" guard="$2" start=$SECONDS
  shift 2
  until "$@"; do
    running || fail "$what: the script ended first"
    if ((SECONDS - start > guard)); then
      fail "$what: not within $guard s"
    fi
    sleep 0.2
  done
}

# The program's own virtual display, registry, cards and state, none of the user's.
unset DISPLAY XAUTHORITY VX7000CAST_REGISTRY_DIR VX_CARDSIM_CONFIG
export VX_OS_NAMESPACE="$namespace"
export XDG_STATE_HOME="$work/state"
export VX_CARDSIM="instance = demo-shot-$$
state_dir = $work/cards"
export VX_DEMO_SCREENSHOT_SECONDS=1
mkdir -p "$work/state" "$work/cards" "$work/clips" "$work/printed"
"$install" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "the SDK's installation failed"
}
# The file dialog opens in the working folder: give it something to list.
: >"$work/clips/sample.mpg"

# xvfb-run -a takes the first display number without a server, which a server starting beside it
# may take first: a script that ends before it printed its display lines is started again.
cd "$work/clips"
printed() { grep -q "a screenshot at any time: " "$work/out.log"; }
for attempt in 1 2 3; do
  setsid "$headless" "$work/shots" "$program" >"$work/out.log" 2>&1 &
  run_pid=$!
  start=$SECONDS
  until printed || ! running || ((SECONDS - start > 120)); do
    sleep 0.2
  done
  printed && break
  running && fail "the script's display lines: not within 120 s"
  wait "$run_pid" || true
  run_pid=""
  echo "attempt $attempt: the script ended before its display lines:" && cat "$work/out.log"
done
printed || fail "the script's display lines"
display="$(sed -n 's/^demo: virtual display \([^,]*\), authority file \(.*\)$/\1/p' "$work/out.log")"
authority="$(sed -n 's/^demo: virtual display \([^,]*\), authority file \(.*\)$/\2/p' "$work/out.log")"
grab_line="$(sed -n 's/^ *a screenshot at any time: //p' "$work/out.log")"
[ -n "$display" ] && [ -n "$authority" ] && [ -n "$grab_line" ] || fail "unexpected display lines"
export DISPLAY="$display" XAUTHORITY="$authority"

# The card dialog comes first; OK (Return) opens the main window. A press the dialog was not yet
# ready for is pressed again.
main_window() { xdotool search --onlyvisible --name ' - Vx7000castDemo$' 2>/dev/null | head -n 1; }
program_window() { [ -n "$(xdotool search --onlyvisible --class Vx7000castDemo 2>/dev/null)" ]; }
wait_for "the card dialog" 180 program_window
start=$SECONDS
while [ -z "$(main_window)" ]; do
  ((SECONDS - start <= 240)) || fail "the main window after OK in the card dialog"
  running || fail "the main window: the script ended first"
  xdotool key Return
  for _ in $(seq 50); do
    [ -n "$(main_window)" ] && break
    sleep 0.2
  done
done
main="$(main_window)"

# Every widget of the main view has a native window of its own, made in the order the view makes
# its widgets: the file-name label, its field, then the browse button. The view is the main
# window's largest child.
children() { # <window>: "id width height x y" per child, id in decimal, x and y on the screen
  xwininfo -children -id "$1" |
    sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*\)x\([0-9]*\)+-\{0,1\}[0-9]*+-\{0,1\}[0-9]*  *+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)$/\1 \2 \3 \4 \5/p' |
    while read -r id rest; do echo "$((id)) $rest"; done
}
view="$(children "$main" | awk '{print $2 * $3, $1}' | sort -n | tail -n 1 | cut -d' ' -f2)"
read -r _ field_w field_h field_x field_y < <(children "$view" | sort -n | sed -n 2p)
read -r _ button_w button_h button_x button_y < <(children "$view" | sort -n | sed -n 3p)
if ! ((button_x > field_x + field_w / 2 && button_y < field_y + field_h)); then
  fail "the browse button is not right of the file-name field: field ${field_w}x${field_h}+${field_x}+${field_y}, button ${button_w}x${button_h}+${button_x}+${button_y}"
fi

# The dialog is modal: a click that comes after it opened reaches nothing.
file_dialog() { xdotool search --onlyvisible --name '^播放节目$' 2>/dev/null | head -n 1; }
start=$SECONDS
while [ -z "$(file_dialog)" ]; do
  ((SECONDS - start <= 240)) || fail "the file dialog after a click on the browse button"
  running || fail "the file dialog: the script ended first"
  xdotool mousemove $((button_x + button_w / 2)) $((button_y + button_h / 2)) click 1
  for _ in $(seq 50); do
    [ -n "$(file_dialog)" ] && break
    sleep 0.2
  done
done
eval "$(xdotool getwindowgeometry --shell "$(file_dialog)")"
echo "file dialog ${WIDTH}x${HEIGHT}+${X}+${Y}"

# shows_dialog <png>: the dialog's area holds more than one colour and is not all black.
shows_dialog() {
  local area="$work/area.pam" max colours
  pngtopam "$1" 2>/dev/null | pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" \
    >"$area" 2>/dev/null || return 1
  max="$(pamsumm -max -brief <"$area")"
  colours="$(ppmhist -noheader <"$area" | wc -l)"
  echo "$(basename "$1"): dialog area brightest sample $max, $colours colours"
  [ "${max%%.*}" -gt 0 ] && [ "$colours" -gt 1 ]
}

# The printed line, run as printed, until the dialog has been painted.
printed_shot() {
  rm -f "$work/printed/screen.png"
  (cd "$work/printed" && eval "$grab_line") 2>/dev/null && shows_dialog "$work/printed/screen.png"
}
wait_for "the dialog in the printed line's screenshot" 120 printed_shot

# The periodic screenshot, once the script has written one since.
touch "$work/painted"
rewritten() { [ "$work/shots/screen.png" -nt "$work/painted" ]; }
wait_for "a periodic screenshot after the dialog was painted" 120 rewritten
shows_dialog "$work/shots/screen.png" || fail "the periodic screenshot shows no dialog"
echo "PASS"
