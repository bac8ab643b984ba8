#!/usr/bin/env bash
# The article list's commands tried on a real X server, after the main job of
# scripts/try-client.sh (whose functions and client these steps use):
#   TRY_MORE=scripts/try-lists.sh bash scripts/try-client.sh [file.png]
# The second task is saved; a right click on a row opens its menu, whose Rename edits
# the title in place; F2 renames too; Ctrl+C on a row and Ctrl+V in another folder file
# the article there (the drop menu's "Add to This Folder"); Delete on a row asks and
# deletes. Each step is checked through the database. The list's rows lie at the
# places the main job leaves them.
if [ -z "${KELMIR_ROOT:-}" ]; then
  echo "run it through scripts/try-client.sh with TRY_MORE=$0" >&2
  exit 2
fi
title_of() { db "SELECT ArtTitle FROM Article WHERE ArtID=$1"; }
task_id() { db "SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle || '' = '$1'"; }

step "the second task saved"
xdotool mousemove --window "$task" 352 402 click 1  # OK
wait_for 10 has_row "SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle || '' = 'Book the room'" ||
  fail "the second task was not stored"
plan=$(task_id 'Write the plan')
room=$(task_id 'Book the room')
sleep 2
row_of() { # the place of a row of the folder's list: first or second
  if [ "$1" = 1 ]; then echo "560 113"; else echo "560 143"; fi
}
step "a right click on a row opens its menu; its Rename edits the title"
xdotool mousemove $(row_of 1) click 3
sleep 1
build/bin/ScreenGrab "$shots/menu.png" 2>/dev/null || true
xdotool key n
sleep 1
xdotool key ctrl+a
xdotool type --delay 40 "Renamed by menu"
xdotool key Return
wait_for 5 has_row "SELECT ArtID FROM Article WHERE ArtType=19 AND ArtTitle || '' = 'Renamed by menu'" ||
  fail "the menu's Rename did not rename: $(db "SELECT ArtTitle FROM Article WHERE ArtType=19")"
renamed=$(task_id 'Renamed by menu')

step "F2 renames the selected row"
xdotool mousemove $(row_of 1) click 1
sleep 0.5
xdotool key F2
sleep 1
xdotool key ctrl+a
xdotool type --delay 40 "Renamed by F2"
xdotool key Return
wait_for 5 has_row "SELECT ArtID FROM Article WHERE ArtID=$renamed AND ArtTitle || '' = 'Renamed by F2'" ||
  fail "F2 did not rename: $(title_of "$renamed")"

step "Ctrl+C on a row, Ctrl+V in another folder files the article there"
xdotool mousemove $(row_of 1) click 1
sleep 0.5
xdotool key ctrl+c
sleep 0.5
# A second folder (File, New Folder) under the first, named in place.
xdotool mousemove 42 13 click 1
sleep 1
xdotool mousemove 80 78 click 1
two_folders() { test "$(db "SELECT count(*) FROM Article WHERE ArtType=11")" -ge 2; }
wait_for 10 two_folders || fail "no second folder was made"
other=$(db "SELECT max(ArtID) FROM Article WHERE ArtType=11")
sleep 1
xdotool key Return
sleep 1
build/bin/ScreenGrab "$shots/tree.png" 2>/dev/null || true
# The new folder is the row below "Projects" in the tree, once that is expanded.
xdotool mousemove 14 143 click 1
sleep 1
xdotool mousemove 80 161 click 1
sleep 2
xdotool mousemove 700 300 click 1   # the new folder's empty list: the keyboard goes there
sleep 0.5
xdotool key ctrl+v
sleep 1
xdotool key a   # the drop menu's "Add to This Folder"
wait_for 5 has_row "SELECT ArtID1 FROM Relation WHERE ArtID1=$other AND ArtID2=$renamed" ||
  fail "the pasted article is not in the folder $other: $(db "SELECT ArtID1, ArtID2 FROM Relation")"

step "Delete on a row asks and deletes"
xdotool mousemove 60 143 click 1   # back to "Projects"
sleep 2
xdotool mousemove $(row_of 2) click 1
sleep 0.5
gone=$(db "SELECT ArtID FROM Article WHERE ArtType=19 AND ArtID<>$renamed")
xdotool key Delete
sleep 1
build/bin/ScreenGrab "$shots/delete.png" 2>/dev/null || true
xdotool key Return
deleted() { test -z "$(db "SELECT ArtID FROM Article WHERE ArtID=$gone AND ArtHidden=0")"; }
wait_for 5 deleted ||
  fail "the task $gone was not deleted: $(db "SELECT ArtID, ArtHidden, ArtTitle FROM Article WHERE ArtType=19")"
build/bin/ScreenGrab "${out%.png}-lists.png" 1 || true
echo "the list's commands work on a real X server"
