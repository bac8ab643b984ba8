#!/usr/bin/python3
# Stands in for VyxShell in the extension's test: appends its arguments as one JSON
# line to the file named by VYX_RECORD.
import json
import os
import sys

with open(os.environ["VYX_RECORD"], "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\n")
