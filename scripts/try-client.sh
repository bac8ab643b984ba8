#!/usr/bin/env bash
# The main job tried as a new user would, under Xvfb with a small window manager,
# driven by xdotool: `bash scripts/run.sh` starts the manager on a fresh data folder;
# its "New Theme" wizard makes a local theme; a double click on the theme in the
# manager's list opens the client on it; in the client a folder is made in the
# folder tree, a task typed into the task window (subject and text) and saved, and a
# second task window left open over the folder's list. The screen is pictured
# into docs/client-try.png (or the file given). Then an event is made from the
# toolbar's New menu by keyboard alone: its window opens with the keyboard in its
# subject, and Ctrl+S stores it. Last a comment typed into is closed through the window
# manager (a window manager with title bars, openbox, takes over: Alt+F4 is its
# close): the comment asks first, Cancel keeps it with what was typed, No closes it
# and stores nothing. Each step is checked and reported;
# the script ends with 1 at the first step that fails.
#   bash scripts/try-client.sh [file.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/client-try.png}")"
root=$(mktemp -d)
shots=$(mktemp -d)
display=:$((90 + RANDOM % 100))
pids=()
cleanup() {
  # The client and the manager by the pids of their windows, then what this started.
  for w in $(xdotool search --onlyvisible --name '^Kelmir' 2>/dev/null); do
    pid=$(xdotool getwindowpid "$w" 2>/dev/null) && kill "$pid" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$root" "$shots"
}
trap cleanup EXIT

export KELMIR_ROOT="$root" DISPLAY="$display" KELMIR_SHOWCMD=1
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!
pids+=($!)

step() { echo "== $*"; }
fail() {
  find "$root" -name "*.mdb" >&2; db "SELECT ThemeID, Name FROM Themes" >&2
  echo "FAILED: $*" >&2
  build/bin/ScreenGrab "$shots/failed.png" 2>/dev/null && cp "$shots/failed.png" "${out%.png}-failed.png"
  exit 1
}
# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 4))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.25
  done
  return 1
}
db() { sqlite3 -cmd ".timeout 3000" "$(find "$root" -name Kelmir.mdb | head -1)" "$1" 2>/dev/null || true; }
# Whether the query gives a row. (Text columns carry the programs' own collation, which the
# sqlite3 shell lacks: they are compared as expressions.)
has_row() { test -n "$(db "$1")"; }
client_window() { xdotool search --onlyvisible --name ' - Kelmir$' ; }

step "bash scripts/run.sh starts the manager"
bash scripts/run.sh >"$shots/run.log" 2>&1 &
pids+=($!)
wait_for 900 xdotool search --onlyvisible --name '^Kelmir Manager( <[0-9]+>)?$' || fail "the manager's window did not show"
sleep 2

step "New Theme: a local theme named demo"
xdotool mousemove 65 38 click 1
wait_for 10 test "$(xdotool search --onlyvisible --class Quandel | wc -l)" -ge 2 || fail "the wizard did not open"
sleep 1
# The wizard is a dialog over the manager: places inside it, from its top left corner.
wizard=$(xdotool search --onlyvisible --class Quandel | tail -1)
xdotool windowfocus --sync "$wizard" || true
xdotool mousemove --window "$wizard" 27 113 click 1   # "A local theme on this computer only"
sleep 0.5
xdotool mousemove --window "$wizard" 250 143 click 1  # the name
xdotool type --delay 40 "demo"
xdotool key Tab
sleep 0.5
xdotool mousemove --window "$wizard" 294 225 click 1  # Finish
wait_for 10 has_row "SELECT ThemeID FROM Themes WHERE Name || '' = 'demo'" || fail "no theme was made"
theme=$(db "SELECT ThemeID FROM Themes WHERE Name || '' = 'demo'")
echo "theme $theme"
sleep 1

step "a double click on the theme opens the client"
xdotool mousemove 300 80 click --repeat 2 --delay 60 1  # the theme in the themes list
if ! wait_for 15 client_window; then
  echo "the double click opened nothing; the theme's menu command Open is used" >&2
  xdotool mousemove 300 80 click 3
  sleep 1
  xdotool mousemove 364 92 click 1
  wait_for 20 client_window || fail "the client did not open on the theme"
fi
sleep 3
# The tip of the day greets a user a second after the theme opened; Close ends it.
if wait_for 5 xdotool search --onlyvisible --name '^Tip of the Day'; then
  xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Tip of the Day' | head -1)" || true
  xdotool key Return
  sleep 1
fi

# A theme's first opening offers the theme wizard (its folders, categories and
# settings); Cancel leaves the theme as it is.
sleep 3
xdotool mousemove 667 517 click 1   # its Cancel (over the frame's empty preview when absent)
sleep 1

step "a folder in the client's folder tree (File, New Folder)"
xdotool windowactivate --sync "$(client_window | head -1)" || true
folders_before=$(db "SELECT Count(*) FROM Article WHERE ArtType=11")
xdotool mousemove 42 13 click 1
sleep 1
xdotool mousemove 80 78 click 1
sleep 1
# The folder's property sheet: its name where the keyboard is, Enter for OK.
wait_for 10 xdotool search --onlyvisible --name 'Folder' || fail "the new folder's sheet did not open"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 40 "Projects"
xdotool key Return
wait_for 10 test "$(db "SELECT Count(*) FROM Article WHERE ArtType=11")" -gt "$folders_before" || fail "no folder was made"
sleep 1
# The tree then offers the name for editing in place: Enter keeps it.
xdotool key Return
sleep 1
wait_for 5 has_row "SELECT ArtID FROM Article WHERE ArtType=11 AND ArtTitle || '' = 'Projects'" ||
  echo "the folder kept its first name: $(db "SELECT ArtTitle FROM Article WHERE ArtType=11")" >&2
xdotool mousemove 60 164 click 1   # the folder's list
sleep 1

step "a new task in the folder (File, New Task), saved"
new_task() {
  xdotool mousemove 42 13 click 1
  sleep 1
  xdotool mousemove 80 57 click 1
  wait_for 10 xdotool search --onlyvisible --name '^New Task' || fail "no task window opened"
  sleep 1
  task=$(xdotool search --onlyvisible --name '^New Task' | tail -1)
  # Places inside the task window, from its top left corner.
  xdotool mousemove --window "$task" 293 23 click 1  # the task's subject
  xdotool type --delay 40 "$1"
  xdotool mousemove --window "$task" 241 224 click 1  # the task's text
  sleep 0.5
  xdotool type --delay 40 "$2"
  sleep 0.5
}
new_task "Write the plan" "A page on what the team does next."
xdotool mousemove --window "$task" 352 402 click 1  # OK
wait_for 10 has_row "SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle || '' = 'Write the plan'" ||
  fail "the task was not stored"
has_row "SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle || '' = 'Write the plan' AND instr(ArtText, 'what the team does next') > 0" ||
  fail "the task's text was not stored: $(db "SELECT ArtText FROM Article WHERE ArtType=19")"
sleep 1
step "a second task window open over the folder's list"
new_task "Book the room" "For Thursday."
build/bin/ScreenGrab "$out" 1 || fail "no picture"
echo "wrote $out"
# Further steps on the same client, a file of steps that uses what is defined above
# (scripts/try-lists.sh).
if [ -n "${TRY_MORE:-}" ]; then
  # shellcheck source=/dev/null
  source "$TRY_MORE"
fi

step "New, Event from the toolbar: typed where the keyboard is and stored with Ctrl+S"
xdotool windowactivate --sync "$(client_window | head -1)" || true
xdotool mousemove 67 41 click 1  # the arrow of "New"
sleep 1
xdotool key Down Down Return      # Task, Event
wait_for 10 xdotool search --onlyvisible --name '^New Event' || fail "no event window opened"
sleep 1
xdotool type --delay 40 "Garden fair"
xdotool key ctrl+s
wait_for 10 has_row "SELECT ArtID FROM Article WHERE ArtType=12 AND ArtTitle || '' = 'Garden fair'" ||
  fail "the event was not stored (the keyboard was not in its subject, or Ctrl+S did not save)"


step "a changed comment closed by the window manager asks first; Cancel keeps it, No drops it"
# A window manager with title bars and a close (Alt+F4) in place of the plain one.
kill "$wm" 2>/dev/null || true
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 2
comments_before=$(db "SELECT Count(*) FROM Article WHERE ArtType=7")
frame=$(client_window | head -1)
xdotool windowactivate --sync "$frame" || true
xdotool mousemove --window "$frame" 67 41 click 1  # the arrow of "New"
sleep 1
xdotool key Down Down Down Return  # Task, Event, Comment
wait_for 10 xdotool search --onlyvisible --name '^New Comment' || fail "no comment window opened"
sleep 1
comment=$(xdotool search --onlyvisible --name '^New Comment' | tail -1)
xdotool windowactivate --sync "$comment" || true
xdotool type --delay 40 "draft of the agenda"
sleep 0.5
xdotool key alt+F4
wait_for 10 xdotool search --onlyvisible --name '^Kelmir( <[0-9]+>)?$' || fail "closing the changed comment asked nothing"
sleep 0.5
xdotool key Escape                 # Cancel
sleep 1
xdotool search --onlyvisible --name '^New Comment - draft of the agenda' >/dev/null ||
  fail "Cancel did not keep the comment window with what was typed"
# Where the keyboard went after Cancel (it belongs in the comment's text).
echo "active after Cancel: $(xdotool getactivewindow getwindowname 2>/dev/null)"
xdotool windowactivate --sync "$comment" || true
xdotool key alt+F4
wait_for 10 xdotool search --onlyvisible --name '^Kelmir( <[0-9]+>)?$' || fail "the second close asked nothing"
sleep 0.5
xdotool key alt+n                  # No
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^New Comment' >/dev/null" ||
  fail "No did not close the comment window"
test "$(db "SELECT Count(*) FROM Article WHERE ArtType=7")" = "$comments_before" || fail "No stored the comment"
