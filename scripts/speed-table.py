#!/usr/bin/env python3
"""Runs the search library and record layer benchmarks and prints one table of
Kelmir's figures against its peers, with the ratio and the aim of each line; the
search library both as its kinds 2 against plain FTS5 and as the client uses it
(kinds 3) against FTS5 set up with care, exact-compared queries apart.

Run after scripts/bench.sh has built build-bench/:
    python3 scripts/speed-table.py [--sizes 10000] [--repeat 3] [--bin build-bench/bin]
Each benchmark runs in a scratch KELMIR_ROOT. Exits non-zero when a benchmark
fails (a result set differing between the engines makes it fail), or when a
figure cannot be read from its output.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "..", "build-bench", "bin")


def run(program, *args):
    with tempfile.TemporaryDirectory(prefix="kelmir-speed-") as root:
        env = dict(os.environ, KELMIR_ROOT=root)
        done = subprocess.run([os.path.join(BIN, program), *args], env=env, capture_output=True, text=True)
    sys.stderr.write(done.stderr)
    if done.returncode != 0:
        sys.stdout.write(done.stdout)
        sys.exit(f"{program} failed (exit {done.returncode})")
    return done.stdout


def number(pattern, text, what):
    m = re.search(pattern, text, re.M)
    if not m:
        sys.exit(f"no {what} in the benchmark's output")
    return [float(g) for g in m.groups()]


def search_rows(out, size, first):
    """(work, ours, peer, unit, aim) of one size of zddll_bench's output."""
    part = out.split(f"== {size} documents")[1].split("\n== ")[0]
    ours, fts = number(r"zddll kinds 2 ([\d.]+) \| zddll kinds 3 [\d.]+ \| FTS5 full ([\d.]+)", part, "indexing")
    rows = [(f"indexing {size:,} documents (kinds 2)", ours, fts, "s", 0.9 if first else 1.0)]
    for label, name in (("1 term", "1-term query, median"), ("2 terms (+a +b)", "2-term query (+a +b), median"),
                        ("3 terms (+a +b +c)", "3-term query, median")):
        ours, _, fts = number(r"^" + re.escape(label) + r"\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", part, label)
        rows.append((f"{name} ({size:,})", ours, fts, "ms", 1.0))
    ours, fts = number(r"median over all queries: zddll ([\d.]+) ms, FTS5 full ([\d.]+) ms", part, "median")
    rows.append((f"median over all queries ({size:,})", ours, fts, "ms", 0.8 if first else 1.0))
    # The library as the client uses it (kinds 3) against FTS5 set up with care:
    # optimized, statements reused, a prefix index for the prefix queries.
    kinds3, = number(r"zddll kinds 3 ([\d.]+) \|", part, "kinds 3 indexing")
    careful, plain = number(r"careful FTS5 \(optimize, reused statements\): indexing ([\d.]+) s with prefix='3 4', "
                            r"([\d.]+) s without", part, "careful indexing")
    rows.append((f"indexing {size:,} documents (kinds 3), FTS5 with prefix index", kinds3, careful, "s", 1.0))
    rows.append((f"indexing {size:,} documents (kinds 3), FTS5 without prefix index", kinds3, plain, "s", 1.0))
    ours, fts = number(r"median over exact-compared queries: zddll\(3\) ([\d.]+) ms, careful FTS5 ([\d.]+) ms", part,
                       "exact-compared median")
    rows.append((f"median exact-compared query, kinds 3 against careful FTS5 ({size:,})", ours, fts, "ms", 0.8))
    return rows


def client_rows(out, size):
    """(work, ours, peer, unit, aim) of one size of zddll_bench --client's output; peer None
    for a figure with an aim of its own (the aim is then in the figure's unit)."""
    part = out.split(f"== {size} documents")[1].split("\n== ")[0]
    ours, none, full = number(r"zddll kinds 3 ([\d.]+) \| FTS5 none ([\d.]+) \| FTS5 full ([\d.]+)", part,
                              "client indexing")
    rows = [(f"indexing {size:,} documents, the client's configuration, FTS5 detail=full", ours, full, "s", 0.8),
            (f"indexing {size:,} documents, the client's configuration, FTS5 detail=none", ours, none, "s", 0.8)]
    made = part.split("-- a fresh process, the chains file made:")[1]
    times = [float(t) for t in re.search(r"fresh process searches \(ms, in order\):([\d. ]+)", made).group(1).split()]
    dirty, anon = number(r"private dirty ([\d.]+), anonymous ([\d.]+)", made, "fresh process memory")
    rows.append((f"a fresh process's first search ({size:,})", times[0], None, "ms", 20))
    rows.append((f"a fresh process's slowest later search ({size:,})", max(times[1:]), None, "ms", 5))
    rows.append((f"private memory a fresh process's searches add ({size:,})", max(dirty, anon), None, "MB", 30))
    for label, aim in (("1 term (a)", 0.8), ('quoted ("a b")', 0.8), ("2 terms (+a +b)", 0.5),
                       ("3 terms (+a +b +c)", 0.5)):
        m = re.search(r"^" + re.escape(label) + r"\s+[\d.]+\s+([\d.]+)\s+[\d.]+\s+[\d.]+\s+\S+\s+[\d.]+\s+([\d.]+)",
                      part, re.M)
        if not m:
            sys.exit(f"no {label} in the client benchmark's output")
        reused, ratio = float(m.group(1)), float(m.group(2))
        rows.append((f"client search {label}, reused query object, against FTS5 detail=none ({size:,})", reused,
                     reused / ratio if ratio else 0.0, "ms", aim))
    return rows


def main():
    global BIN
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="10000", help="document counts, comma separated (the first has the strict aims)")
    ap.add_argument("--repeat", default="3")
    ap.add_argument("--bin", default=BIN, help="the folder of the built benchmarks")
    ap.add_argument("--client-sizes", default="",
                    help="document counts for the search as the client runs it (zddll_bench --client), e.g. 50000")
    ap.add_argument("--client-dir", default="", help="a folder where the client benchmark keeps its indexes between runs")
    args = ap.parse_args()
    BIN = args.bin
    sizes = [int(s) for s in args.sizes.split(",")]

    search = run("zddll_bench", "--sizes", args.sizes, "--repeat", args.repeat)
    records = run("datastore_bench")
    find = run("find_bench")
    rows = []
    for i, size in enumerate(sizes):
        rows += search_rows(search, size, i == 0)
    if args.client_sizes:
        extra = ["--dir", args.client_dir, "--keep"] if args.client_dir else []
        client = run("zddll_bench", "--client", "--sizes", args.client_sizes, *extra)
        for size in (int(s) for s in args.client_sizes.split(",")):
            rows += client_rows(client, size)
    ins, plain_ins, rd, plain_rd = number(
        r"medians \(s\): records insert ([\d.]+), plain insert ([\d.]+), records read ([\d.]+), plain read ([\d.]+)",
        records, "record layer medians")
    rows.append(("100,000 inserts through the record layer", ins, plain_ins, "s", 1.1))
    rows.append(("reading 100,000 rows through the record layer", rd * 1000, plain_rd * 1000, "ms", 1.1))
    ins, plain_ins, rd, plain_rd = number(
        r"processor medians \(s\): records insert ([\d.]+), plain insert ([\d.]+), records read ([\d.]+), "
        r"plain read ([\d.]+)", records, "record layer processor medians")
    rows.append(("100,000 inserts through the record layer (processor time)", ins, plain_ins, "s", 1.1))
    rows.append(("reading 100,000 rows through the record layer (processor time)", rd * 1000, plain_rd * 1000, "ms",
                 1.1))
    engine, engine_text = number(r"ratios against direct SQLite: engine ([\d.]+), engine with text ([\d.]+)", find,
                                 "find engine ratios")
    rows.append(("find engine, folder and date (ratio of processor time)", engine, 1.0, "", 1.2))
    rows.append(("find engine with a text condition (ratio of processor time)", engine_text, 1.0, "", 1.2))

    print("| work | Kelmir | peer | ratio | aim |")
    print("|---|---|---|---|---|")
    for work, ours, peer, unit, aim in rows:
        if peer is None:
            mark = "" if ours <= aim else " (above)"
            print(f"| {work} | {ours:.3f} {unit} | - | -{mark} | at most {aim} {unit} |")
            continue
        ratio = ours / peer if peer else float("inf")
        mark = "" if round(ratio, 2) <= aim else " (above)"
        print(f"| {work} | {ours:.3f} {unit} | {peer:.3f} {unit} | {ratio:.2f}{mark} | at most {aim} |")
    print("peers: FTS5 (detail=full) for the search library, and FTS5 optimized with reused statements and a prefix "
          "index for kinds 3; plain SQLite for the record layer; the same statement run directly for the find engine")


if __name__ == "__main__":
    main()
