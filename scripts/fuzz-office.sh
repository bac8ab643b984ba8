#!/usr/bin/env bash
# Builds the libFuzzer target of the Office document readers with clang (address
# and undefined-behaviour sanitizers) and runs it, by default for 600 seconds:
#   bash scripts/fuzz-office.sh [seconds]
# Not part of the normal build or of CI. Everything goes to build/fuzz-office/:
# the binary, the corpus (seeded with the Office fixtures, whole and split into
# their streams) and any crash or hang found (crash-*, timeout-*, oom-*).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
out=build/fuzz-office
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends clang libclang-rt-dev
fi

clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I. \
  tests/fuzz/zddll_office_fuzz.cpp Zendex/zddll/office/*.cpp \
  platform/storage/CompoundReader.cpp platform/storage/CompoundWriter.cpp platform/storage/CompoundFormat.cpp \
  platform/text/Codec.cpp -o "$out/zddll_office_fuzz"

# Seeds: the fixtures as they are (those within the length limit), and each one as "<reader byte><stream>SEP<stream>..."
# in the target's split form (needs python3 with olefile; skipped without it).
fixtures=tests/fixtures/zddll/office
for f in "$fixtures"/*.doc "$fixtures"/*.xls "$fixtures"/*.ppt; do
  [ "$(stat -c %s "$f")" -le 65536 ] && cp "$f" "$out/seeds/"
done
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
"$py" - "$fixtures" "$out/seeds" <<'PY' || echo "fuzz-office: no split seeds (python3-olefile missing)"
import os, sys, olefile
src, dst = sys.argv[1], sys.argv[2]
sep = b"\xff\xfe\xfd\xfc"
kinds = {".doc": (0, ["WordDocument", "1Table", "0Table", "\x05SummaryInformation"]),
         ".xls": (1, ["Workbook", "Book", "\x05SummaryInformation"]),
         ".ppt": (2, ["PowerPoint Document", "Current User", "\x05SummaryInformation"])}
for name in os.listdir(src):
    ext = os.path.splitext(name)[1]
    if ext not in kinds:
        continue
    which, streams = kinds[ext]
    ole = olefile.OleFileIO(os.path.join(src, name))
    parts = []
    for s in streams:
        data = ole.openstream(s).read() if ole.exists(s) else b""
        if s.startswith("\x05") and len(data) > 4096:
            data = data[:4096]   # the thumbnail adds nothing but length
        parts.append(data)
    with open(os.path.join(dst, name + ".split"), "wb") as f:
        f.write(bytes([which]) + sep.join(parts))
PY

echo "fuzz-office: running for ${seconds}s"
"$out/zddll_office_fuzz" "$out/corpus" "$out/seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/artifacts/" 2>&1 | tee "$out/last-run.log" | grep -E "^#[0-9]+.*(pulse|DONE)|ERROR|SUMMARY|stat::" || true
if ls "$out/artifacts/"* >/dev/null 2>&1; then
  echo "fuzz-office: findings in $out/artifacts/"
  exit 1
fi
echo "fuzz-office: no crash, hang or leak"
