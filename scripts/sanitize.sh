#!/usr/bin/env bash
# Builds everything with sanitizers into a folder of its own and runs every test:
#   bash scripts/sanitize.sh [address|thread|all] [build folder]
# address: AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer, into
# build-asan/; thread: ThreadSanitizer, into build-tsan/; all (the default): both.
# Any report fails its test (halt on the first error). JOBS (default 3) sets the
# parallel build and test jobs; the build runs at the lowest priority. TARGETS (a
# list of targets) builds only those, TESTS (a ctest -R pattern) runs only those.
# ONLY (a list of targets) sanitizes just those targets, in build-<kind>-only/, and
# builds everything else with the usual flags (objects from the compiler cache); the
# libraries under them are then not instrumented, so use it for one area's own code.
# DEBUG_INFO (default -g) sets the debug information: -g1 keeps the reports' file and
# line numbers and compiles a fresh build much faster. NICE (default 19) sets the
# priority of the build and the tests; on a busy machine a test starved of the processor
# can outrun its time limit.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
kind="${1:-all}"
jobs="${JOBS:-3}"
debug="${DEBUG_INFO:--g}"
nice="${NICE:-19}"

run() {
  local kind="$1" out="$2" flags
  if [ -n "${ONLY:-}" ]; then
    run_only "$kind" "$out-only"
    return
  fi
  case "$kind" in
    address) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined" ;;
    thread) flags="-fsanitize=thread" ;;
    *) echo "sanitize.sh: unknown kind $kind" >&2; return 2 ;;
  esac
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELMIR_TEST_TIMEOUT=900 \
    "-DCMAKE_C_FLAGS_DEBUG=" "-DCMAKE_CXX_FLAGS_DEBUG=" \
    "-DCMAKE_C_FLAGS=-O1 $debug -fno-omit-frame-pointer $flags" \
    "-DCMAKE_CXX_FLAGS=-O1 $debug -fno-omit-frame-pointer $flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$flags" >/dev/null
  local targets=()
  for t in ${TARGETS:-}; do targets+=(--target "$t"); done
  nice -n "$nice" cmake --build "$out" -j"$jobs" "${targets[@]}"
  # Every report ends the program with an error. The suppression files say why each
  # entry is there.
  export ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=2:abort_on_error=0:halt_on_error=1:strict_init_order=1:detect_stack_use_after_return=0"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitize/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitize/tsan.supp"
  local filter=()
  if [ -n "${TESTS:-}" ]; then filter=(-R "$TESTS"); fi
  (cd "$out" && nice -n "$nice" ctest -j"$jobs" --timeout 900 --output-on-failure "${filter[@]}")
}

# Sanitizes the ONLY targets; builds them (and TARGETS) and runs TESTS.
run_only() {
  local kind="$1" out="$2"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$out" -G Ninja -DKELMIR_TEST_TIMEOUT=900 "-DKELMIR_SANITIZE=$kind" "-DKELMIR_SANITIZE_TARGETS=$ONLY" >/dev/null
  local targets=()
  for t in $ONLY ${TARGETS:-}; do targets+=(--target "$t"); done
  nice -n "$nice" cmake --build "$out" -j"$jobs" "${targets[@]}"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitize/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitize/tsan.supp"
  local filter=()
  if [ -n "${TESTS:-}" ]; then filter=(-R "$TESTS"); fi
  (cd "$out" && nice -n "$nice" ctest -j"$jobs" --timeout 900 --output-on-failure "${filter[@]}")
}

status=0
case "$kind" in
  address) run address "${2:-build-asan}" || status=$? ;;
  thread) run thread "${2:-build-tsan}" || status=$? ;;
  all)
    run address build-asan || status=$?
    run thread build-tsan || status=$?
    ;;
  *) echo "usage: sanitize.sh [address|thread|all] [build folder]" >&2; exit 2 ;;
esac
exit "$status"
