#!/usr/bin/env bash
# Fuzzes the PDF reader of the search library with libFuzzer for a while (default
# 600 seconds), with AddressSanitizer and UndefinedBehaviorSanitizer. Not part of the
# build or of CI. Needs clang and libfuzzer (Debian packages clang, libfuzzer-14-dev)
# and a normal build (for the platform library), which it makes when missing.
#   scripts/fuzz-pdf.sh [seconds] [extra libFuzzer arguments...]
# Output under build/fuzz-pdf/: the grown corpus in corpus/, crashes and hangs in
# artifacts/, libFuzzer's log in fuzz.log.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true

[ -f build/bin/libKelPlatform.so ] || bash scripts/build.sh
out=build/fuzz-pdf
mkdir -p "$out/corpus" "$out/artifacts" "$out/seeds"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. tests/fuzz/zddll_pdf_fuzz.cpp Zendex/zddll/pdf/*.cpp Zendex/zddll/ZDException.cpp \
  -Lbuild/bin -lKelPlatform -lz -Wl,-rpath,"$PWD/build/bin" -o "$out/zddll_pdf_fuzz"

# Seeds: the test documents, and one small document per decoder vector, its stream
# filtered as the vector says.
cp tests/fixtures/zddll/pdf/*.pdf "$out/seeds/"
python3 - "$out/seeds" tests/fixtures/zddll/pdf/decoders.txt <<'PY'
import sys
seeds, vectors = sys.argv[1], sys.argv[2]

def pdf(stream, filters):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
            b"<< /Length %d /Filter [%s] >>\nstream\n" % (len(stream), filters) + stream + b"\nendstream"]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return out

n = 0
for line in open(vectors):
    if line.startswith("#") or not line.strip():
        continue
    filters, data, _ = line.rstrip("\n").split("\t")
    if len(data) > 20000:
        continue
    names = b" ".join(b"/" + f.encode() for f in filters.split(","))
    open("%s/vector%02d.pdf" % (seeds, n), "wb").write(pdf(bytes.fromhex(data), names))
    n += 1
PY

cat > "$out/pdf.dict" <<'DICT'
"obj"
"endobj"
"stream"
"endstream"
"xref"
"trailer"
"startxref"
" 0 R"
"<<"
">>"
"/Type"
"/Page"
"/Pages"
"/Kids"
"/Root"
"/Prev"
"/Encrypt"
"/Contents"
"/Length"
"/Filter"
"/DecodeParms"
"/FlateDecode"
"/LZWDecode"
"/ASCII85Decode"
"/ASCIIHexDecode"
"/RunLengthDecode"
"0000000000 65535 f \x0a"
"0000000009 00000 n \x0a"
"BI"
"ID"
"EI"
"Tj"
"~>"
DICT

echo "fuzz-pdf: running for $secs seconds"
status=0
"$out/zddll_pdf_fuzz" "$out/corpus" "$out/seeds" -dict="$out/pdf.dict" -max_total_time="$secs" -timeout=30 \
  -max_len=32768 -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
  "$@" > "$out/fuzz.log" 2>&1 || status=$?
tail -n 30 "$out/fuzz.log"
echo "fuzz-pdf: exit $status; artifacts: $(ls "$out/artifacts" | wc -l)"
exit $status
