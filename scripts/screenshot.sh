#!/usr/bin/env bash
# Pictures the background manager as `scripts/run.sh` starts it, under Xvfb, into
# docs/manager.png (or the file given): a fresh data folder set up as run.sh does,
# the frame shown, the whole screen grabbed after a few seconds.
#   bash scripts/screenshot.sh [file.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/manager.png}"
cmake --build build --target Quandel ScreenGrab >/dev/null
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
hive="$root/config/Kelmir Ltd/Kelmir/registry/HKEY_CURRENT_USER.reg"
mkdir -p "$(dirname "$hive")"
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_CURRENT_USER\Software\Kelmir Ltd\Kelmir\Initial]' \
  '"FirstStart"=dword:00000000' \
  '"UserID"="demo@kelmir.invalid"' '' > "$hive"
KELMIR_ROOT="$root" KELMIR_SHOWCMD=1 xvfb-run -a -s "-screen 0 800x600x24" sh -c '
  build/bin/Quandel & pid=$!
  build/bin/ScreenGrab "$0" 6; rc=$?
  kill $pid; wait $pid 2>/dev/null
  exit $rc' "$out"
echo "wrote $out"
