#!/usr/bin/env bash
# Configures and builds Kelmir into build/ (Ninja). Extra arguments go to cmake; JOBS sets the
# number of compile jobs (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build -j "$jobs"
