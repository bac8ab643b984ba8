#!/usr/bin/env bash
# Runs each test program whole, in one process (no filter), as a user of the test
# program would, where ctest runs every case in a process of its own: a test that
# leaves a setting, a window or a singleton behind fails the next one here only.
#   bash scripts/test-one-process.sh [build folder] [program...]
# The build folder defaults to build/; the programs (names such as test_ui) default to
# every build/bin/test_*. JOBS (default 2) programs run at a time, at the lowest
# priority. Each program's output goes to <build>/one-process/<program>.log; the
# summary names the failed cases and how long each program took. Exits non-zero when
# any program fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build}"
shift || true
case "$build" in /*) ;; *) build="$root/$build" ;; esac
jobs="${JOBS:-2}"
logs="$build/one-process"
mkdir -p "$logs"

programs=()
if [ "$#" -gt 0 ]; then
  for p in "$@"; do programs+=("$build/bin/$p"); done
else
  for p in "$build"/bin/test_*; do [ -x "$p" ] && programs+=("$p"); done
fi
if [ "${#programs[@]}" -eq 0 ]; then
  echo "test-one-process.sh: no test programs under $build/bin" >&2
  exit 2
fi

# One program: its log, then a line "<rc> <seconds>" in <log>.rc. ctest's environment:
# the test main pins the rest (root, home, time zone, locale); the X tests start
# their own X server. The working folder is the one ctest gives (build/tests).
run_one() {
  local program="$1" name log start rc
  name="$(basename "$program")"
  log="$logs/$name.log"
  start=$(date +%s)
  (cd "$build/tests" && QT_QPA_PLATFORM=offscreen nice -n 19 "$program" --gtest_color=no >"$log" 2>&1)
  rc=$?
  echo "$rc $(($(date +%s) - start))" >"$log.rc"
}

begin=$(date +%s)
running=0
for program in "${programs[@]}"; do
  rm -f "$logs/$(basename "$program").log.rc"
  run_one "$program" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  log="$logs/$name.log"
  read -r rc seconds <"$log.rc" 2>/dev/null || { rc=1; seconds=0; }
  if [ "$rc" -eq 0 ]; then
    printf 'pass  %-18s %5ss\n' "$name" "$seconds"
  else
    status=1
    printf 'FAIL  %-18s %5ss  exit %s, log %s\n' "$name" "$seconds" "$rc" "$log"
    # The failed cases, once each (gtest lists them again in its summary).
    grep -E '^\[  FAILED  \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' "$log" | sed -E 's/ \([0-9]+ ms\)$//; s/^/        /' | sort -u
  fi
done
echo "all programs: $(($(date +%s) - begin))s with $jobs at a time"
exit "$status"
