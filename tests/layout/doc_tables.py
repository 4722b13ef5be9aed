#!/usr/bin/env python3
"""The docs' lists of the user's tables (the playground's keys, the settings,
the material values, the trace's columns) are made by `wobble list TABLE --markdown`: between a
line `<!-- wobble list TABLE -->` and the line `<!-- end of list -->`.

    doc_tables.py WOBBLE SOURCE_DIR --check   # exit 1 naming each list that differs
    doc_tables.py WOBBLE SOURCE_DIR --write   # writes them (scripts/update-doc-tables.sh)
"""
import os
import re
import subprocess
import sys

START = re.compile(r"^<!-- wobble list (\w+) -->$")
END = "<!-- end of list -->"
DOCS = ["docs/guide.md", "docs/wobble.md", "docs/first-steps.md", "docs/python.md"]


def made(wobble, table):
    return subprocess.run([wobble, "list", table, "--markdown"], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def remade(wobble, lines):
    """The lines with every list made anew, and the names of the lists found."""
    out, found, i = [], [], 0
    while i < len(lines):
        out.append(lines[i])
        start = START.match(lines[i])
        i += 1
        if not start:
            continue
        end = lines.index(END, i)
        out.extend(made(wobble, start.group(1)))
        found.append(start.group(1))
        i = end
    return out, found


def main():
    wobble, root, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    faults, lists = [], 0
    for name in DOCS:
        path = os.path.join(root, name)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        new, found = remade(wobble, lines)
        lists += len(found)
        if new == lines:
            continue
        if mode == "--write":
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(new) + "\n")
        else:
            faults.append("%s: a list differs from 'wobble list' (bash scripts/update-doc-tables.sh)" % name)
    for fault in faults:
        print(fault)
    if lists == 0:
        print("no lists found in " + ", ".join(DOCS))
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
