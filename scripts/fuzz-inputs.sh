#!/usr/bin/env bash
# Fuzzes the parsers of outside input that have no other target with libFuzzer (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer): the report script engine, registry
# hives, CF_HDROP blocks, the RTF reader, shell links, vCards, the sync message codec,
# zip archives, the credentials file, mailto links, .msg files, the report's style
# sheet, theme files opened from outside, HTTP replies, charset decoding, and the pipes
# of the browser's native-messaging host and of the Office helper. Not part of the
# normal build or of CI (CI replays the seeds as FuzzReplay.* cases).
#
#   bash scripts/fuzz-inputs.sh [seconds-per-target] [target...]
#
# Targets: script registry dropfiles rtf shelllink vcard synccodec unzip credentials
# mailto msg reportstyle themefile httpreply charset nativeframes officelines (all by
# default). Each runs for the given time (default 600 s), at most JOBS at once
# (default 2: the machine is shared), each with one libFuzzer job. Builds with clang 16 (the shared library uses std::source_location,
# which clang 14 lacks) into build-fuzz-inputs/; logs, corpora and any crash inputs go
# to build-fuzz-inputs/fuzz/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(script registry dropfiles rtf shelllink vcard synccodec unzip credentials mailto msg
  reportstyle themefile httpreply charset nativeframes officelines)

if ! command -v clang++-16 >/dev/null || ! ls /usr/lib/llvm-16/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get install -y -qq --no-install-recommends $(grep -v '^#' scripts/packages-tools/fuzz.txt)
fi
build=build-fuzz-inputs
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bash scripts/deps.sh >/dev/null

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
# GCC builds the project; clang refuses some narrowing in braces that GCC accepts.
lenient="-Wno-c++11-narrowing"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=Debug -DKELMIR_TESTS=OFF \
  "-DCMAKE_C_FLAGS=$flags -fsanitize=fuzzer-no-link" "-DCMAKE_CXX_FLAGS=$flags $lenient -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j4 --target KelPlatform KelmirShare VyxBandObjCore VyxComAddinCore

source_of() {
  case "$1" in
    script) echo ScriptFuzz.cpp ;; registry) echo RegistryHiveFuzz.cpp ;; dropfiles) echo DropFilesFuzz.cpp ;;
    rtf) echo RtfFuzz.cpp ;; shelllink) echo ShellLinkFuzz.cpp ;; vcard) echo VCardFuzz.cpp ;;
    synccodec) echo SyncCodecFuzz.cpp ;; unzip) echo UnzipFuzz.cpp ;; credentials) echo CredentialsFuzz.cpp ;;
    mailto) echo MailToFuzz.cpp ;; msg) echo MsgFileFuzz.cpp ;; reportstyle) echo ReportStyleFuzz.cpp ;;
    themefile) echo ThemeFileFuzz.cpp ;; httpreply) echo HttpReplyFuzz.cpp ;; charset) echo CharsetFuzz.cpp ;;
    nativeframes) echo NativeFramesFuzz.cpp ;; officelines) echo OfficeLinesFuzz.cpp ;;
  esac
}
# The static libraries a target needs besides the shared ones.
libs_of() {
  case "$1" in
    nativeframes) echo "$build/integrations/VyxBandObj/libVyxBandObjCore.a" ;;
    # The helper's dialogs are the window layer's.
    officelines) echo "$build/integrations/VyxComAddin/libVyxComAddinCore.a $build/bin/libKelQtUi.so" ;;
  esac
}
seeds_of() {
  case "$1" in
    rtf) echo tests/fuzz/seeds-rtf ;; unzip) echo tests/fixtures/zddll/zip ;;
    synccodec) echo tests/fuzz/seeds-sync ;; reportstyle) echo tests/fuzz/seeds-report ;;
    themefile) echo tests/fuzz/seeds-theme ;; httpreply) echo tests/fuzz/seeds-http ;;
    nativeframes) echo tests/fuzz/seeds-frames ;; officelines) echo tests/fuzz/seeds-office ;;
    *) echo "tests/fuzz/seeds-$1" ;;
  esac
}

out="$build/fuzz"
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/corpus" "$out/$t/crashes"
  clang++-16 -std=c++20 $flags -fsanitize=fuzzer -I"$root" -I"$root/$build/generated" "tests/fuzz/$(source_of "$t")" \
    $(libs_of "$t") -L"$build/bin" -lKelmirShare -lKelPlatform -Wl,-rpath,"$root/$build/bin" -o "$out/$t/fuzzer"
  cp -r "$(seeds_of "$t")"/. "$out/$t/corpus/"
  [ "$t" != rtf ] || cp tests/fixtures/zddll/rtf/*.rtf "$out/$t/corpus/"
  [ "$t" != themefile ] || cp tests/fixtures/client/theme-row-missing-column.mdb "$out/$t/corpus/"
done

run_one() {
  t="$1"
  dir="build-fuzz-inputs/fuzz/$t"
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
printf '%s\n' "${targets[@]}" | xargs -P "${JOBS:-2}" -I{} bash -c "run_one {} $seconds"
