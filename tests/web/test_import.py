"""A model of another program opened in the page becomes the body that
`wobble mesh import` makes of the same file: the page's parsers (three's
loaders) read OBJ, STL, PLY and glTF into triangles, and the import's
stages compiled from the desktop's make the body. For a few small models,
one of each format, the page's mesh text and report are compared with the
desktop's, byte for byte; a broken model is refused with one line.

Environment: WOBBLE_WEB_BUILD_DIR (the built page), WOBBLE (the desktop
wobble tool), WOBBLE_TEST_OUT (the pictures, to look at).
Run with Debian's /usr/bin/python3.
"""

import base64
import json
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import OUT, PageCase, wait_for  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

SOURCE = os.environ.get("WOBBLE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WOBBLE = os.path.abspath(os.environ.get("WOBBLE", os.path.join(SOURCE, "build", "tools", "wobble")))

# A model's surface: points with short decimals (each reads to the same
# float in any parser) and outward triangles.


def octahedron(x, y, z):
    points = [(x, 0, 0), (-x, 0, 0), (0, y, 0), (0, -y, 0), (0, 0, z), (0, 0, -z)]
    faces = []
    for a in (0, 1):
        for b in (2, 3):
            for c in (4, 5):
                sign = (1 if a == 0 else -1) * (1 if b == 2 else -1) * (1 if c == 4 else -1)
                faces.append((a, b, c) if sign > 0 else (a, c, b))
    return points, faces


def box(x, y, z):
    points = [(sx * x, sy * y, sz * z) for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    return points, [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]


def write_obj(path, points, faces):
    with open(path, "w") as f:
        f.writelines("v %g %g %g\n" % p for p in points)
        f.writelines("f %d %d %d\n" % tuple(i + 1 for i in t) for t in faces)


def write_stl(path, points, faces):
    with open(path, "wb") as f:
        f.write(b"a model for the page's import".ljust(80, b" ") + struct.pack("<I", len(faces)))
        for t in faces:
            f.write(struct.pack("<3f", 0, 0, 0) + b"".join(struct.pack("<3f", *points[i]) for i in t) + b"\0\0")


def write_ply(path, points, faces):
    with open(path, "w") as f:
        f.write("ply\nformat ascii 1.0\nelement vertex %d\nproperty float x\nproperty float y\nproperty float z\n"
                "element face %d\nproperty list uchar int vertex_indices\nend_header\n" % (len(points), len(faces)))
        f.writelines("%g %g %g\n" % p for p in points)
        f.writelines("3 %d %d %d\n" % t for t in faces)


def write_gltf(path, points, faces):
    positions = b"".join(struct.pack("<3f", *p) for p in points)
    indices = b"".join(struct.pack("<3H", *t) for t in faces)
    data = positions + indices
    lo = [min(p[k] for p in points) for k in range(3)]
    hi = [max(p[k] for p in points) for k in range(3)]
    gltf = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(positions)},
                        {"buffer": 0, "byteOffset": len(positions), "byteLength": len(indices)}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": len(points), "type": "VEC3", "min": lo, "max": hi},
                      {"bufferView": 1, "componentType": 5123, "count": 3 * len(faces), "type": "SCALAR"}],
    }
    with open(path, "w") as f:
        json.dump(gltf, f)


MODELS = [
    ("gem.obj", write_obj, octahedron(1.5, 2, 1)),
    ("brick.stl", write_stl, box(1, 0.5, 0.75)),
    ("kite.ply", write_ply, octahedron(1, 1.5, 0.5)),
    ("block.gltf", write_gltf, box(0.5, 1, 0.75)),
]
DETAIL = "300"


class ImportTest(PageCase):
    work_prefix = "wobble-web-import-"

    def setUp(self):
        super().setUp()
        self.driver.get(self.server.url)
        wait_for("the first frame", lambda: self.js("return window.wobble.ready && window.wobble.firstFrameMs"))

    def tearDown(self):
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [], "errors in the browser console")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def open_in_page(self, path):
        name = os.path.basename(path)
        self.driver.find_element(By.ID, "mesh-file").send_keys(path)
        return wait_for("the import of " + name, lambda: (lambda r: r if r and r["name"] == name else None)(
            self.js("return window.wobble.lastImport()")), timeout=300)

    def test_models_become_the_desktop_import_body(self):
        Select(self.driver.find_element(By.ID, "import-detail")).select_by_value(DETAIL)
        for name, write, (points, faces) in MODELS:
            with self.subTest(model=name):
                path = os.path.join(self.work, name)
                write(path, points, faces)
                desktop = subprocess.run([WOBBLE, "mesh", "import", name, "-o", name + ".mesh", "--detail", DETAIL],
                                         cwd=self.work, capture_output=True, text=True)
                self.assertEqual(desktop.returncode, 0, desktop.stderr)
                with open(os.path.join(self.work, name + ".mesh")) as f:
                    expected = f.read()
                page = self.open_in_page(path)
                self.assertTrue(page["ok"], page["problem"])
                said = [line for line in desktop.stdout.splitlines() if not line.startswith("wrote ")]
                self.assertEqual(page["report"], said)
                self.assertTrue(page["meshText"] == expected, "the page's body is not the desktop's")
                # The report names the gas and the outline kept, and the body runs.
                self.assertTrue(any(line.startswith("gas ") for line in page["report"]))
                self.assertTrue(any(line.startswith("shape kept") for line in page["report"]))
                nodes = expected.split("NODES ")[1].split()[0] if "NODES " in expected else None
                state = wait_for("the body running", lambda: (lambda s: s if s["body"] == name and s["step"] > 20
                                                              else None)(self.js("return window.wobble.state()")))
                if nodes:
                    self.assertEqual(state["nodes"], int(nodes))
                self.assertTrue(state["finite"])
                shown = self.js("return Array.from(document.querySelectorAll('#import-report li'), (l) => l.textContent)")
                self.assertEqual(shown, page["report"])
                self.driver.find_element(By.ID, "stage").screenshot(os.path.join(OUT, "import-%s.png" % name))
        self.driver.find_element(By.ID, "panel").screenshot(os.path.join(OUT, "import-panel.png"))

    def test_a_broken_model_is_refused_with_one_line(self):
        cases = [
            ("flat.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
            ("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n"),
            ("garbage.gltf", "{ not json"),
        ]
        for name, text in cases:
            with self.subTest(model=name):
                path = os.path.join(self.work, name)
                with open(path, "w") as f:
                    f.write(text)
                before = self.js("return window.wobble.state()")
                page = self.open_in_page(path)
                self.assertFalse(page["ok"])
                message = self.js("const m = document.getElementById('message'); return [m.textContent, m.className]")
                self.assertEqual(message[1], "error")
                self.assertNotIn("\n", message[0])
                self.assertIn(name, message[0])
                wait_for("the body going on", lambda: self.js("return window.wobble.state()")["step"] > before["step"] + 5)
                self.assertEqual(self.js("return window.wobble.state()")["nodes"], before["nodes"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
