# Loads the Nautilus extension written by VyxShell --register with Nautilus's own
# Python module (no Nautilus runs), asks it for the menu items of the paths given on
# the command line, activates every item and prints, as JSON, the labels offered and
# the argument vectors the program received (the program is a recorder that appends
# its arguments as one JSON line to the file named by VYX_RECORD).
import importlib.util
import json
import os
import sys
import time

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import Gio  # noqa: E402


class FileInfo:
    def __init__(self, path):
        self._location = Gio.File.new_for_path(path)

    def get_location(self):
        return self._location


def read_runs(record):
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def main():
    extension, paths = sys.argv[1], sys.argv[2:]
    found = importlib.util.spec_from_file_location("kelmir_vyxshell", extension)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    provider = module.KelmirMenuProvider()
    items = provider.get_file_items([FileInfo(p) for p in paths])
    labels = [item.get_property("label") for item in items]
    record = os.environ["VYX_RECORD"]
    runs = []
    for count, item in enumerate(items, 1):
        # One run at a time, so that the record keeps the order of the items.
        item.activate()
        for _ in range(200):
            runs = read_runs(record)
            if len(runs) >= count:
                break
            time.sleep(0.05)
    print(json.dumps({"labels": labels, "runs": runs}))


main()
