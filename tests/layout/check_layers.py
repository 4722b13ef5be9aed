#!/usr/bin/env python3
"""The folders' layers: every include of the project's own headers names its
folder, and a folder includes only folders below it. Prints each include
that breaks this and exits 1; silent and 0 when the tree keeps its layers.

    check_layers.py SOURCE_DIR
"""
import os
import re
import sys

# Lowest first. A folder may include its own files and those of the folders
# before it: programs/ holds the GLUT shell that jellona (app/) and
# jellona_mesh (mesh_app/) share. The shells at the top include no other
# shell: `wobble view` (tools/) reaches the desktop playground (view/)
# through stage/Viewer.h.
LAYERS = ["sim", "io", "model", "render", "scene", "playground", "stage", "programs"]
SHELLS = ["app", "mesh_app", "view", "web", "tools", "python"]
# What draws: the playground below them knows a world, not a picture.
DRAWING = ["render", "scene"]
DRAWS_NOTHING = ["playground"]
# Folders that use everything and are used by nothing.
USERS = ["tests", "bench", "fuzz", "examples"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    return path.split("/", 1)[0]


def allowed(source, target):
    if source == target or source in USERS:
        return True
    if source in DRAWS_NOTHING and target in DRAWING:
        return False
    if target in SHELLS or target in USERS:
        return False
    if source in SHELLS:
        return target in LAYERS
    return source in LAYERS and LAYERS.index(target) < LAYERS.index(source)


def main():
    root = sys.argv[1]
    known = set(LAYERS + SHELLS + USERS)
    faults = []
    for top in sorted(known):
        base = os.path.join(root, top)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    target = folder_of(included)
                    if "/" not in included or target not in known:
                        faults.append(f"{relative}: #include \"{included}\" does not name its folder")
                    elif not os.path.exists(os.path.join(root, included)):
                        faults.append(f"{relative}: #include \"{included}\" is no file of the project")
                    elif not allowed(top, target):
                        faults.append(f"{relative}: {top}/ includes {target}/, which is not below it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
