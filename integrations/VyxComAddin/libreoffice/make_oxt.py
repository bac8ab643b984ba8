#!/usr/bin/env python3
"""Packs the LibreOffice extension: make_oxt.py <source folder> <out.oxt> <helper program> [args...]

The helper's command line goes into helper.json inside the package."""
import json
import os
import sys
import zipfile

source, out, command = sys.argv[1], sys.argv[2], sys.argv[3:]
files = ["META-INF/manifest.xml", "description.xml", "Addons.xcu", "ProtocolHandler.xcu", "kelmir_addin.py",
         "images/kelmir_16.png", "images/kelmir_26.png"]
tmp = out + ".new"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    for name in files:
        z.write(os.path.join(source, name), name)
    z.writestr("helper.json", json.dumps({"command": command}, indent=2) + "\n")
os.replace(tmp, out)
