#!/usr/bin/env python3
"""Validates a JSON file against a JSON schema: exit 0 valid, 1 invalid, 2 unreadable."""
import json
import sys

import jsonschema

try:
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        document = json.load(f)
except (OSError, ValueError) as error:
    print(error, file=sys.stderr)
    sys.exit(2)
validator = jsonschema.Draft202012Validator(schema)
errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
for error in errors:
    print("/".join(str(p) for p in error.path) + ": " + error.message, file=sys.stderr)
sys.exit(1 if errors else 0)
