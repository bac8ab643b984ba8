#!/usr/bin/env bash
# Builds the benchmark programs into build-bench/ (with the packages only they need),
# as a Release build: the figures are taken from it. JOBS sets the number of compile
# jobs (default: every core), e.g. JOBS=3 on a shared machine. Run them by hand from
# build-bench/bin with KELMIR_ROOT set to a scratch folder, or run
# scripts/speed-table.py for the table of the search library and record layer
# against their peers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
extra=$(cat scripts/packages-tools/bench-*.txt | sed 's/#.*//' | xargs)
if [ -n "$extra" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $extra
fi
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMIR_BENCH=ON -DKELMIR_TESTS=OFF >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"
