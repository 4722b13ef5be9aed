"""What the page keeps and opens, in headless Chromium: a session recorded
in the page and downloaded replays with the desktop's `wobble run` to the
page's own state, bit for bit; the downloaded record opened in the page
plays to the same state; a bad record is refused with one line; the view
saved as a PNG and as a GIF decodes to pictures of the scene.

Environment: WOBBLE_WEB_BUILD_DIR (the built page), WOBBLE (the desktop
wobble tool), WOBBLE_SOURCE_DIR, WOBBLE_TEST_OUT (the pictures, to look at).
Run with Debian's /usr/bin/python3.
"""

import io
import math
import os
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import OUT, PageCase, wait_for  # noqa: E402

from PIL import Image, ImageChops  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SOURCE = os.environ.get("WOBBLE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WOBBLE = os.path.abspath(os.environ.get("WOBBLE", os.path.join(SOURCE, "build", "tools", "wobble")))


def is_body_red(pixel):
    r, g, b = pixel[:3]
    return r > 80 and r > 2 * g and r > 2 * b


def numbers(state_text):
    """A state's lines but those naming a scene's bodies: they name each
    body's mesh file, which a record keeps under a name of its own (as the
    desktop's records do); every number is compared."""
    return [line for line in state_text.splitlines() if not line.startswith("body ")]


def red_share(picture):
    pixels = list(picture.convert("RGB").getdata())
    return sum(1 for p in pixels if is_body_red(p)) / len(pixels)


class KeepTest(PageCase):
    work_prefix = "wobble-web-keep-"

    def setUp(self):
        super().setUp()
        self.downloads = os.path.join(self.work, "downloads")
        os.mkdir(self.downloads)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": self.downloads})
        self.driver.get(self.server.url)
        wait_for("the first frame", lambda: self.js("return window.wobble.ready && window.wobble.firstFrameMs"))
        self.canvas = self.driver.find_element(By.ID, "canvas")

    def tearDown(self):
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [], "errors in the browser console")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def state(self):
        return self.js("return window.wobble.state()")

    def wait_state(self, what, condition, timeout=120.0):
        return wait_for(what, lambda: (lambda s: s if condition(s) else None)(self.state()), timeout)

    def downloaded(self, name):
        """The path of download `name` once the browser has written all of it."""
        path = os.path.join(self.downloads, name)
        wait_for("the download " + name, lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"))
        return path

    def said(self, element_id="message"):
        return self.js("const m = document.getElementById(arguments[0]); return [m.textContent, m.className]",
                       element_id)

    def record_session(self):
        """A session with what a user does: keys, a setting, a ball dropped,
        the mouse holding and pulling the body, a step back in time and a
        change there; stopped, it downloads. Returns what the page gave and
        the path of the download."""
        self.driver.find_element(By.ID, "record").click()
        self.assertTrue(self.js("return window.wobble.recording()"))
        start = self.state()["step"]
        self.wait_state("steps recorded", lambda s: s["step"] > start + 60)
        ActionChains(self.driver).send_keys("g").perform()
        stiffness = self.driver.find_element(By.ID, "setting-stiffness-scale")
        self.js("arguments[0].value = 650; arguments[0].dispatchEvent(new Event('input'))", stiffness)
        now = self.state()["step"]
        self.wait_state("more steps", lambda s: s["step"] > now + 40)
        # The mouse takes hold of the node that faces the camera most and pulls it aside.
        self.js("window.wobble.setPaused(true)")
        angle = self.state()["cameraAngle"]
        # The state numbers each body's nodes from 0, a body after a "body" line.
        bodies, nodes = [], []
        for line in self.js("return window.wobble.stateText(false)").splitlines():
            if line.startswith("body ") or (line.startswith("node ") and not bodies):
                bodies.append([])
            if line.startswith("node "):
                bodies[-1].append([float(v) for v in line.split()[2:5]])
        for body in bodies:
            nodes += [(p, body) for p in body]
        front, body = max(nodes, key=lambda n: n[0][0] * math.sin(angle) + n[0][2] * math.cos(angle))
        # A little way in from the node toward its body's middle: a ray
        # through a node's own pixel can pass beside the body where that node
        # lies on the outline.
        middle = [sum(p[k] for p in body) / len(body) for k in range(3)]
        aim = [front[k] + 0.2 * (middle[k] - front[k]) for k in range(3)]
        x, y = self.js("return window.wobble.toCanvas(arguments[0])", aim)
        sx, sy = self.js("const c = arguments[0]; return [c.clientWidth / c.width, c.clientHeight / c.height]",
                         self.canvas)
        ActionChains(self.driver).move_to_element_with_offset(
            self.canvas, round(x * sx - self.canvas.size["width"] / 2),
            round(y * sy - self.canvas.size["height"] / 2)).click_and_hold().perform()
        self.wait_state("a node held", lambda s: s["grabbed"] >= 0)
        self.js("window.wobble.setPaused(false)")
        now = self.state()["step"]
        for _ in range(5):
            ActionChains(self.driver).move_by_offset(15, 0).perform()
        self.wait_state("the body held", lambda s: s["step"] > now + 20)
        ActionChains(self.driver).release().perform()
        # Back in time twenty steps, and a kick there: a new history.
        self.js("window.wobble.setPaused(true)")
        for _ in range(20):
            self.driver.find_element(By.ID, "step-back").click()
        ActionChains(self.driver).send_keys("e").perform()
        self.js("window.wobble.setPaused(false)")
        now = self.state()["step"]
        self.wait_state("steps after the kick", lambda s: s["step"] > now + 30)
        kept = self.js("return window.wobble.stopRecording()")
        self.assertFalse(self.js("return window.wobble.recording()"))
        return kept, self.downloaded("wobbleton-record.zip")

    def test_a_recorded_session_replays_to_the_page_bits(self):
        # The shape's body with a setting changed before the record began
        # (kept through the record's start and said in it), and a scene of
        # several bodies from the gallery.
        for case in ("balloon", "two-balloons.toml"):
            with self.subTest(world=case):
                if case.endswith(".toml"):
                    self.js("window.wobble.openScene(arguments[0])", case)
                    self.wait_state("the scene", lambda s: len(s["bodies"]) == 2)
                else:
                    drag = self.driver.find_element(By.ID, "setting-drag")
                    self.js("arguments[0].value = 0.1; arguments[0].dispatchEvent(new Event('input'))", drag)
                for old in os.listdir(self.downloads):
                    os.remove(os.path.join(self.downloads, old))
                kept, path = self.record_session()
                with zipfile.ZipFile(path) as z:
                    names = sorted(z.namelist())
                    folder = os.path.join(self.work, case)
                    z.extractall(folder)
                self.assertEqual(names, ["wobbleton-record/" + n for n in kept["names"]])
                record = os.path.join(folder, "wobbleton-record")
                with open(os.path.join(record, "session.events"), encoding="utf-8") as f:
                    events = f.read()
                # What the session did, as the desktop's record says it.
                for line in (" grab ", " hold ", " release", " set stiffness-scale ", " rewind ", " g\n", " e\n"):
                    self.assertIn(line, events)
                self.assertIn("0 scene " if case.endswith(".toml") else "0 body ", events)
                if not case.endswith(".toml"):
                    self.assertRegex(events, r"\n0 set drag 0\.10*1?\n")
                    self.assertAlmostEqual(self.js("return window.wobble.settings()")["drag"], 0.1, places=6)
                state = os.path.join(self.work, case + ".state")
                run = subprocess.run([WOBBLE, "run", "--events", "session.events", "--state", state], cwd=record,
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(state, encoding="utf-8") as f:
                    self.assertTrue(numbers(f.read()) == numbers(kept["stateText"]),
                                    "the replay's state is not the page's")
                self.driver.find_element(By.ID, "panel").screenshot(os.path.join(OUT, "keep-recorded-panel.png"))

                # The downloaded zip opened in the page plays to the same state.
                self.driver.find_element(By.ID, "mesh-file").send_keys(path)
                wait_for("the record played to its end",
                         lambda: self.js("return window.wobble.replay().finished"), timeout=180)
                self.assertTrue(numbers(self.js("return window.wobble.stateText(false)")) == numbers(kept["stateText"]),
                                "the page's replay is not the recorded state")
                self.assertTrue(self.state()["paused"])
                text, kind = self.said()
                self.assertEqual(kind, "")
                self.assertIn("played to its end", text)
                self.driver.find_element(By.ID, "stage").screenshot(os.path.join(OUT, "keep-replayed.png"))

    def drop(self, files):
        """Drops files [(name, text or bytes)] onto the scene."""
        self.js("""
            const data = new DataTransfer();
            for (const [name, content] of arguments[1])
              data.items.add(new File([typeof content === 'string' ? content : new Uint8Array(content)], name));
            for (const type of ['dragover', 'drop'])
              arguments[0].dispatchEvent(new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
        """, self.canvas, [[n, c if isinstance(c, str) else list(c)] for n, c in files])

    def test_a_record_dropped_with_its_files_plays_and_a_bad_one_is_refused(self):
        with open(os.path.join(SOURCE, "assets", "meshes", "mesh6.txt"), encoding="utf-8") as f:
            mesh = f.read()
        good = "0 variant mesh\n0 body mine.mesh\n10 g\n40 a\n90 end\n"
        self.drop([("mine.events", good), ("mine.mesh", mesh)])
        wait_for("the dropped record played", lambda: self.js("return window.wobble.replay().finished"))
        s = self.state()
        self.assertEqual((s["nodes"], s["variant"]), (866, "mesh"))
        # The same as the desktop's replay of it.
        for name, text in (("mine.events", good), ("mine.mesh", mesh)):
            with open(os.path.join(self.work, name), "w", encoding="utf-8") as f:
                f.write(text)
        state = os.path.join(self.work, "mine.state")
        subprocess.run([WOBBLE, "run", "--events", "mine.events", "--state", state], cwd=self.work, check=True,
                       capture_output=True)
        with open(state, encoding="utf-8") as f:
            self.assertTrue(f.read() == self.js("return window.wobble.stateText(false)"))

        def zipped(entries):
            data = io.BytesIO()
            with zipfile.ZipFile(data, "w") as z:
                for name, text in entries:
                    z.writestr(name, text)
            return data.getvalue()

        # Bad records: one line each, and the world runs on.
        cases = [
            ("lost.events", [("lost.events", "0 body nowhere.mesh\n20 end\n")], "lost.events:1: "),
            ("words.events", [("words.events", "10 wobble\n")], "words.events:1: "),
            ("empty.zip", [("empty.zip", zipped([("notes.txt", "no record here")]))], "empty.zip: no record in it"),
            ("broken.zip", [("broken.zip", b"PK\x03\x04 not really")], "broken.zip: not a zip file"),
        ]
        for name, files, starts in cases:
            with self.subTest(record=name):
                before = self.state()
                self.drop(files)
                text = wait_for("the message about " + name,
                                lambda: (lambda t: t[1] == "error" and t[0].startswith(name) and t[0])(self.said()))
                self.assertTrue(text.startswith(starts), text)
                self.assertNotIn("\n", text)
                self.assertNotIn("/opened-", text)
                self.js("window.wobble.setPaused(false)")
                self.wait_state("steps going on", lambda s: s["step"] > before["step"] + 5 and s["nodes"] == 866)

    def test_the_view_saved_as_a_png_and_a_gif(self):
        self.wait_state("the balloon inflated", lambda s: s["step"] >= 100)
        self.driver.find_element(By.ID, "save-png").click()
        with Image.open(self.downloaded("wobbleton.png")) as png:
            png.load()
        self.assertEqual(png.format, "PNG")
        self.assertEqual(png.size, tuple(self.js("return [arguments[0].width, arguments[0].height]", self.canvas)))
        png.save(os.path.join(OUT, "keep-view.png"))
        # The scene, not a cleared canvas: the balloon's red, the dark blue above the floor.
        self.assertGreater(red_share(png), 0.03)
        r, g, b = png.convert("RGB").getpixel((3, 3))
        self.assertTrue(b > 80 and b > 2 * r, (r, g, b))

        ActionChains(self.driver).send_keys("g").perform()  # something moving
        self.driver.find_element(By.ID, "save-gif").click()
        gif = Image.open(self.downloaded("wobbleton.gif"))
        self.addCleanup(gif.close)
        self.assertEqual(gif.format, "GIF")
        self.assertEqual(gif.size, (512, 384))
        self.assertGreaterEqual(gif.n_frames, 40)
        frames = []
        for i in (0, gif.n_frames - 1):
            gif.seek(i)
            frames.append(gif.convert("RGB"))
            self.assertGreater(red_share(frames[-1]), 0.03, "frame %d shows no balloon" % i)
        frames[0].save(os.path.join(OUT, "keep-gif-first.png"))
        frames[1].save(os.path.join(OUT, "keep-gif-last.png"))
        self.assertIsNotNone(ImageChops.difference(*frames).getbbox(), "the GIF does not move")
        self.driver.find_element(By.ID, "panel").screenshot(os.path.join(OUT, "keep-panel.png"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
