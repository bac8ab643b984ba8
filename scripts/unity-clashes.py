#!/usr/bin/env python3
"""Lists the helpers that two sources of one library or program define under one name.

A unity batch compiles several sources as one: two helpers of one name and signature
then fail to compile, but two of one name and different parameters become overloads of
each other, and a call may quietly reach the other source's helper. This finds both
kinds before they meet in a batch, whatever batches the sources land in; read the
overloads it lists (a helper taking int beside one taking char16_t is the dangerous
kind) and give a helper a name of its own, or let one copy serve where the two are one.

It reads the debug information of a build compiled source by source with debug
information (a developer's build configured with -DKELMIR_UNITY_LIBS=OFF): every
function with internal linkage (static, or in an anonymous namespace) that a source
defines itself, by target. Usage: scripts/unity-clashes.py [build dir]
"""

import collections
import os
import re
import subprocess
import sys

DIE = re.compile(r"^\s*<(\d+)><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\)")
ATTR = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$")
# The folders of one target's objects: <dir>/CMakeFiles/<target>.dir/...
TARGET_DIR = re.compile(r"CMakeFiles/([^/]+)\.dir/")
SCOPES = {"DW_TAG_compile_unit", "DW_TAG_namespace"}


def value(text):
    # "(indirect string, offset: 0x12): name" or a bare value.
    return text.rsplit("): ", 1)[-1].strip() if text.startswith("(") else text.strip()


FILE_ENTRY = re.compile(r"^\s*(\d+)\s+\d+\s+(?:\(.*\): )?(\S+)\s*$")


def own_files(obj, source):
    """The line table's numbers for the source itself (the rest are headers)."""
    proc = subprocess.Popen(["readelf", "--debug-dump=line", obj],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    numbers, in_table = set(), False
    for line in proc.stdout:
        if "The File Name Table" in line:
            in_table = True
        elif in_table:
            m = FILE_ENTRY.match(line)
            if m:
                if m.group(2) == os.path.basename(source):
                    numbers.add(m.group(1))
            elif line.strip() and not line.lstrip().startswith("Entry"):
                break
    proc.kill()
    proc.wait()
    return numbers


def local_functions(obj, source):
    """The name of each internal function the object's own source defines."""
    own = own_files(obj, source)
    out = subprocess.run(["readelf", "--debug-dump=info", "--dwarf-depth=4", obj],
                         capture_output=True, text=True, check=True).stdout
    found = set()
    stack = []  # (depth, tag)
    current = None

    def finish(die):
        if not die or die["tag"] != "DW_TAG_subprogram":
            return
        a = die["attrs"]
        # GCC declares a helper in its namespace and defines it at the top level,
        # the definition pointing back at the declaration: the declaration holds the
        # name and the place.
        if "DW_AT_external" in a or "DW_AT_name" not in a:
            return
        if a.get("DW_AT_decl_file") not in own:
            return
        if not all(tag in SCOPES for _, tag in die["parents"]):
            return
        found.add(value(a["DW_AT_name"]))

    for line in out.splitlines():
        m = DIE.match(line)
        if m:
            finish(current)
            depth, tag = int(m.group(1)), m.group(2)
            while stack and stack[-1][0] >= depth:
                stack.pop()
            current = {"tag": tag, "attrs": {}, "parents": list(stack)}
            stack.append((depth, tag))
            continue
        m = ATTR.match(line)
        if m and current is not None:
            current["attrs"][m.group(1)] = m.group(2)
    finish(current)
    return found


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    by_target = collections.defaultdict(lambda: collections.defaultdict(set))
    for root, _, files in os.walk(build):
        for f in files:
            if not f.endswith((".cpp.o", ".c.o")) or "/Unity/" in root + "/":
                continue
            path = os.path.join(root, f)
            m = TARGET_DIR.search(path)
            if not m:
                continue
            source = path[m.end():-2]
            for name in local_functions(path, source):
                by_target[m.group(1)][name].add(source)
    for target in sorted(by_target):
        for name, defs in sorted(by_target[target].items()):
            sources = sorted(defs)
            if len(sources) < 2:
                continue
            print(f"{target}: {name}: {', '.join(sources)}")


if __name__ == "__main__":
    main()
