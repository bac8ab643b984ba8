#!/usr/bin/env bash
# Installs what is needed, builds everything and starts the system on a data folder
# of its own (KELMIR_ROOT, default ./run-data).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export KELMIR_ROOT="${KELMIR_ROOT:-$PWD/run-data}"
mkdir -p "$KELMIR_ROOT"
if [ -x build/bin/Kelmir ]; then
  exec build/bin/Kelmir "$@"
fi
echo "Built the libraries into build/bin; no program (client or background manager) is built yet."
