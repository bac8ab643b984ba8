#!/bin/sh
# Rewrites the golden images of the window layer's tests (tests/fixtures/ui) from the
# current drawing. Look at every changed PNG before committing it.
#   tests/ui/tools/update_goldens.sh [build folder]
set -e
build=${1:-build}
KELMIR_UPDATE_GOLDENS=1 "$build/bin/test_ui" --gtest_filter='*Golden*'
git status --short tests/fixtures/ui
