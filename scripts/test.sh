#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# On CI (CI set) nobody debugs the objects: without debug information they compile and
# link in far less time (cmake/BuildSpeed.cmake).
build_args=()
case "${CI:-}" in
  "" | 0 | false | no) ;;
  *) build_args+=(-DKELMIR_DEBUG_INFO=OFF) ;;
esac
bash scripts/build.sh "${build_args[@]}"
# Many cases spend their time waiting (on loopback peers, child processes, their own X
# server): twice as many cases as cores keep the cores busy. The on-screen cases count
# as two (kelmir_add_test_suite's ON_SCREEN).
jobs=$(nproc 2>/dev/null || echo 2)
cd build
ctest --output-on-failure -j "$((2 * jobs))" --timeout 300
