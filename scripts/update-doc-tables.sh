#!/usr/bin/env bash
# Makes the docs' lists of the keys, the settings and the material values
# anew from the tables themselves (wobble list TABLE --markdown); a test
# checks that they agree.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target wobble >/dev/null
python3 tests/layout/doc_tables.py build/tools/wobble . --write
