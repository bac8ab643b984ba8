#!/usr/bin/env bash
# Builds the XML reader's libFuzzer target (tests/fuzz) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/, then runs it. Not part of the
# normal build or of CI.
#   bash scripts/fuzz-xml.sh [seconds, default 600] [more libFuzzer options...]
# Findings land in build-fuzz/artifacts/; the growing corpus in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
command -v clang++ >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends $(grep -v '^#' scripts/packages-tools/fuzz.txt)
out=build-fuzz
mkdir -p "$out/corpus" "$out/artifacts"
"${CXX:-clang++}" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  tests/fuzz/XmlReaderFuzz.cpp kelmirshare/foundation/XMLParse.cpp kelmirshare/foundation/XMLWrite.cpp \
  platform/text/Codec.cpp -o "$out/xml-reader-fuzz"
exec "$out/xml-reader-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict=tests/fuzz/xml.dict -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/corpus" tests/fuzz/seeds "$@"
