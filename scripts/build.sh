#!/usr/bin/env bash
# Configures and builds Kelmir into build/ (Ninja). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build -j "$jobs"
