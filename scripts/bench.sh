#!/usr/bin/env bash
# Builds the benchmark programs into build-bench/ (with the packages only they need);
# run them by hand from build-bench/bin with KELMIR_ROOT set to a scratch folder, or
# run scripts/speed-table.py for the table of the search library and record layer
# against their peers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
extra=$(cat scripts/packages-tools/bench-*.txt | sed 's/#.*//' | xargs)
if [ -n "$extra" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $extra
fi
cmake -S . -B build-bench -G Ninja -DKELMIR_BENCH=ON -DKELMIR_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)"
