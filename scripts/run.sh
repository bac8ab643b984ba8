#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the background manager
# Quandel on a data folder of its own (KELMIR_ROOT, default ./run-data).
#
# A new data folder is set up as a user who has been through the first start (a demo
# account "demo@kelmir.invalid", "Initial"/"FirstStart" 0): the first-start wizard
# needs a reachable theme server. With --first-start nothing is preset.
set -euo pipefail
cd "$(dirname "$0")/.."
first_start=0
if [ "${1:-}" = "--first-start" ]; then
  first_start=1
  shift
fi
bash scripts/deps.sh
bash scripts/build.sh
export KELMIR_ROOT="${KELMIR_ROOT:-$PWD/run-data}"
mkdir -p "$KELMIR_ROOT"
hive="$KELMIR_ROOT/config/Kelmir Ltd/Kelmir/registry/HKEY_CURRENT_USER.reg"
if [ "$first_start" = 0 ] && [ ! -e "$hive" ]; then
  mkdir -p "$(dirname "$hive")"
  chmod 700 "$KELMIR_ROOT/config" "$(dirname "$hive")"
  printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\Software\Kelmir Ltd\Kelmir\Initial]' \
    '"FirstStart"=dword:00000000' \
    '"UserID"="demo@kelmir.invalid"' '' > "$hive"
  chmod 600 "$hive"
fi
# Shown at once (a start without a show command would leave the frame in the tray).
export KELMIR_SHOWCMD="${KELMIR_SHOWCMD:-1}"
exec build/bin/Quandel "$@"
