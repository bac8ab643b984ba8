#!/usr/bin/env bash
# Builds the HTML view document tree's libFuzzer target (tests/fuzz) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/, then runs it. Not part of the
# normal build or of CI. FUZZ=web-archive fuzzes saved mails and pages (their forms
# too) instead.
#   bash scripts/fuzz-html.sh [seconds, default 600] [more libFuzzer options...]
# Findings land in build-fuzz/artifacts/; the growing corpus in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get install -y -qq --no-install-recommends $(grep -v '^#' scripts/packages-tools/fuzz.txt)
fi
out=build-fuzz
mkdir -p "$out/corpus" "$out/artifacts"
# The tree lives in the platform library (with gumbo): built here with the same
# instrumentation.
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DKELMIR_TESTS=OFF \
  "-DCMAKE_C_FLAGS=$flags -fsanitize=fuzzer-no-link" "-DCMAKE_CXX_FLAGS=$flags -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$out" -j4 --target KelPlatform
source=tests/fuzz/HtmlDomFuzz.cpp name=html-dom seeds=tests/fuzz/seeds-html
if [ "${FUZZ:-}" = web-archive ]; then
  source=tests/fuzz/WebArchiveFuzz.cpp name=web-archive seeds=tests/fixtures/zddll/mime
fi
"${CXX:-clang++}" -std=c++20 $flags -fsanitize=fuzzer -I. "$source" \
  -L"$out/bin" -lKelPlatform -Wl,-rpath,"$PWD/$out/bin" -o "$out/$name-fuzz"
mkdir -p "$out/corpus-$name"
exec "$out/$name-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$out/corpus-$name" "$seeds" "$@"
