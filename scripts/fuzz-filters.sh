#!/usr/bin/env bash
# Fuzzes the search library's document filters with libFuzzer (clang, AddressSanitizer
# and UndefinedBehaviorSanitizer). Not part of the normal build or of CI.
#
#   bash scripts/fuzz-filters.sh [seconds-per-target] [target...]
#
# Targets: text html rtf mp3 mht zip officexml opendoc (all by default). Each runs for the given time
# (default 600 s), at most 4 at once; the seeds are the samples of
# tests/fixtures/zddll. Builds into build-fuzz/; logs, corpora and any crash inputs
# go to build-fuzz/fuzz/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text html rtf mp3 mht zip officexml opendoc)

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi
bash scripts/deps.sh >/dev/null

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DKELMIR_TESTS=OFF \
  "-DCMAKE_C_FLAGS=$flags -fsanitize=fuzzer-no-link" "-DCMAKE_CXX_FLAGS=$flags -fsanitize=fuzzer-no-link" >/dev/null
cmake --build build-fuzz -j4 --target zddll

out="build-fuzz/fuzz"
mkdir -p "$out"
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/corpus" "$out/$t/crashes"
  clang++ -std=c++20 $flags -fsanitize=fuzzer -I"$root" "tests/fuzz/zddll_filter_$t.cpp" \
    -Lbuild-fuzz/bin -lzddll -lKelPlatform -Wl,-rpath,"$root/build-fuzz/bin" -o "$out/$t/fuzzer"
  case "$t" in
    text) seeds="tests/fixtures/zddll/*/*.txt" ;;
    html) seeds="tests/fixtures/zddll/html/*.html" ;;
    rtf) seeds="tests/fixtures/zddll/rtf/*.rtf" ;;
    mp3) seeds="tests/fixtures/zddll/mp3/*.mp3" ;;
    mht) seeds="tests/fixtures/zddll/mime/*.eml tests/fixtures/zddll/mime/*.mht" ;;
    zip) seeds="tests/fixtures/zddll/zip/*.zip" ;;
    officexml) seeds="tests/fixtures/zddll/officexml/*.*x" ;;
    opendoc) seeds="tests/fixtures/zddll/opendoc/*.o[dt][tsp]" ;;
  esac
  for s in $seeds; do [ -f "$s" ] && cp "$s" "$out/$t/corpus/" ; done
done

run_one() {
  t="$1"
  dir="build-fuzz/fuzz/$t"
  start=$(date +%s)
  set +e
  "$dir/fuzzer" "$dir/corpus" -max_total_time="$2" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$dir/crashes/" -print_final_stats=1 >"$dir/log.txt" 2>&1
  rc=$?
  set -e
  end=$(date +%s)
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log.txt" | grep -o '[0-9]*$' || echo "?")
  echo "$t: exit $rc after $((end - start)) s, $execs runs, $(ls "$dir/corpus" | wc -l) corpus files, $(ls "$dir/crashes" | wc -l) crash files"
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P 4 -I{} bash -c "run_one {} $seconds"
