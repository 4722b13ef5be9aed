"""The web page in headless Chromium, as a user tries it: the balloon is
drawn, the keys and the mouse act on it, mesh files are opened and dropped,
a broken one gives the parser's message while the page runs on, and a
scripted run in the page gives the desktop's state bit for bit. No test may
leave an error in the browser's console.

Environment: WOBBLE_WEB_BUILD_DIR (the built page), WOBBLE (the desktop
wobble tool), WOBBLE_SOURCE_DIR, WOBBLE_TEST_OUT (screenshots).
Run with Debian's /usr/bin/python3.
"""

import hashlib
import io
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import OUT, PageCase, wait_for  # noqa: E402

from PIL import Image  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.actions.mouse_button import MouseButton  # noqa: E402
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

SOURCE = os.environ.get("WOBBLE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WOBBLE = os.environ.get("WOBBLE", os.path.join(SOURCE, "build", "tools", "wobble"))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def desktop_run(variant, mesh_text, steps, events_text, work):
    """The desktop's `wobble run`: the final state's SHA-256, or its messages."""
    mesh, events, state = (os.path.join(work, n) for n in ("run.mesh", "run.events", "run.state"))
    for path, text in ((mesh, mesh_text), (events, events_text)):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    subprocess.run([WOBBLE, "run", "--variant", variant, "--mesh", mesh, "--steps", str(steps),
                    "--events", events, "--state", state], check=True, capture_output=True)
    with open(state, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def desktop_message(name, text, work):
    """The parser's one-line message for a broken mesh file, as the desktop gives it."""
    with open(os.path.join(work, name), "w", encoding="utf-8") as f:
        f.write(text)
    run = subprocess.run([WOBBLE, "run", "--mesh", name, "--steps", "0"], cwd=work, capture_output=True, text=True)
    assert run.returncode != 0, "the desktop loaded the broken file " + name
    lines = run.stderr.splitlines()
    assert len(lines) == 1, "the desktop said more than one line: %r" % lines
    prefix = "wobble run: "
    assert lines[0].startswith(prefix), lines[0]
    return lines[0][len(prefix):]


def is_body_red(pixel):
    r, g, b = pixel[:3]
    return r > 80 and r > 2 * g and r > 2 * b


class PageTest(PageCase):
    work_prefix = "wobble-web-"

    def setUp(self):
        super().setUp()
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

    def wait_state(self, what, condition, timeout=60.0):
        last = {}

        def check():
            last["state"] = self.state()
            return last["state"] if condition(last["state"]) else None

        try:
            return wait_for(what, check, timeout)
        except AssertionError as e:
            said = self.js("return document.getElementById('message').textContent + ' ' + document.getElementById('guard').textContent")
            raise AssertionError("%s; the last state: %s; the page said: %s" % (e, last.get("state"), said))

    def press(self, keys):
        ActionChains(self.driver).send_keys(keys).perform()

    def canvas_picture(self, name):
        picture = Image.open(io.BytesIO(self.canvas.screenshot_as_png)).convert("RGB")
        picture.save(os.path.join(OUT, name))
        return picture

    def test_balloon_is_drawn(self):
        self.wait_state("100 steps", lambda s: s["step"] >= 100)
        picture = self.canvas_picture("balloon.png")
        pixels = list(picture.getdata())
        red = sum(1 for p in pixels if is_body_red(p))
        self.assertGreater(red / len(pixels), 0.05, "too little of the balloon's red on the canvas")
        # The background above the floor is the programs' dark blue. Read in
        # the top corners: a ball pressing up from inside pushes the balloon's
        # top to the picture's upper edge in the middle.
        for x in (3, picture.width - 4):
            r, g, b = picture.getpixel((x, 3))
            self.assertTrue(b > 80 and b > 2 * r, "no blue background at the top: %s" % ((r, g, b),))
        # The middle of the picture is the body.
        self.assertTrue(is_body_red(picture.getpixel((picture.width // 2, int(picture.height * 0.45)))))

    def test_g_drops_a_ball(self):
        before = self.state()["balls"]
        self.press("g")
        self.wait_state("one more ball", lambda s: s["balls"] == before + 1)

    def test_keys_reach_the_scene_after_a_button_click(self):
        before = self.state()["balls"]
        self.driver.find_element(By.ID, "ball").click()
        s = self.wait_state("the button's ball", lambda s: s["balls"] == before + 1)
        self.press("g")  # the button keeps the focus; the letter still goes to the scene
        self.wait_state("the key's ball", lambda t: t["balls"] == s["balls"] + 1)

    def test_a_deflates_and_inflates(self):
        self.wait_state("the balloon inflated", lambda s: s["pressure"] >= 1.0)
        self.press("a")
        s = self.wait_state("deflating", lambda s: not s["inflating"])
        self.wait_state("the pressure falling", lambda t: t["pressure"] < s["pressure"] - 0.2)
        self.press("a")
        s = self.wait_state("inflating again", lambda s: s["inflating"])
        self.wait_state("the pressure rising", lambda t: t["pressure"] > s["pressure"] + 0.1)

    def test_space_pauses_and_runs(self):
        self.press(" ")
        paused = self.wait_state("paused", lambda s: s["paused"])
        later = self.wait_state("30 frames more", lambda s: s["frames"] >= paused["frames"] + 30)
        self.assertEqual(later["step"], paused["step"], "steps went on while paused")
        self.press(" ")
        self.wait_state("running again", lambda s: not s["paused"] and s["step"] > paused["step"])

    def test_step_reset_and_speed_keys(self):
        self.press(" ")
        paused = self.wait_state("paused", lambda s: s["paused"])
        self.press(".")
        self.wait_state("one step more", lambda s: s["step"] == paused["step"] + 1)
        self.press(Keys.BACKSPACE)
        # The scene starts again; the step count is the timeline's, which goes on.
        s = self.wait_state("back to the start", lambda s: s["modelTime"] == 0)
        self.assertEqual((s["balls"], s["nodes"], s["paused"]), (1, 162, True))
        self.assertEqual(s["step"], paused["step"] + 1)
        for key, speed in (("[", 0.5), ("]", 1), ("]", 2)):
            self.press(key)
            self.wait_state("speed %s" % speed, lambda s: s["speed"] == speed)

    def test_the_guard_stops_a_body_that_blows_up(self):
        # A fine balloon at the shipped size: its nodes are too light for the
        # time step, and it blows up within a few steps.
        fine = os.path.join(self.work, "fine.mesh")
        subprocess.run([WOBBLE, "mesh", "generate", "balloon", "--level", "5", "-o", fine], check=True)
        self.driver.find_element(By.ID, "mesh-file").send_keys(fine)
        s = self.wait_state("the guard", lambda s: s["blownUpAt"] > 0)
        self.assertEqual(s["nodes"], 10242)
        self.assertTrue(s["paused"])
        # What is shown is the last good state: finite numbers, and the
        # volume and pressure of a body, not of one that blew up.
        self.assertTrue(s["finite"], "the state kept by the guard is not finite: %s" % s)
        for key in ("volume", "insidePressure"):
            self.assertIsNotNone(s[key], "%s is not finite: %s" % (key, s))
        self.assertLess(s["step"], s["blownUpAt"])
        later = self.wait_state("10 frames more", lambda t: t["frames"] >= s["frames"] + 10)
        self.assertEqual(later["step"], s["step"], "steps went on after the guard stopped them")
        self.assertTrue(later["finite"])
        message = wait_for("the message", lambda: self.js("return document.getElementById('guard').textContent"))
        self.assertIn("Stopped at step %d" % s["blownUpAt"], message)
        self.assertIn("this body is stable up to a substep of about", message)
        self.press(Keys.BACKSPACE)
        self.wait_state("reset", lambda s: s["blownUpAt"] == -1 and s["finite"] and s["modelTime"] == 0)
        self.wait_state("no message", lambda s: s["guard"] == "")

    def click(self, element_id, times=1):
        element = self.driver.find_element(By.ID, element_id)
        for _ in range(times):
            element.click()

    def test_back_and_forth_in_time_and_a_compared_copy(self):
        self.wait_state("150 steps", lambda s: s["step"] >= 150)
        self.js("window.wobble.setPaused(true)")
        left = self.js("return window.wobble.stateText(false)")
        now = self.js("return window.wobble.time()")["now"]
        # Twenty steps back with the button, then the timeline dragged to
        # where it was: the very state it left, to the bit.
        self.click("step-back", 20)
        self.assertEqual(self.js("return window.wobble.time()")["now"], now - 20)
        self.assertNotEqual(self.js("return window.wobble.stateText(false)"), left)
        timeline = self.driver.find_element(By.ID, "timeline")
        self.js("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", timeline, now)
        self.assertTrue(self.js("return window.wobble.stateText(false)") == left, "not the state it left")
        # A copy frozen, a stiffer run beside it: two runs, the copy drawn as a ghost.
        self.click("compare")
        stiffness = self.driver.find_element(By.ID, "setting-stiffness-scale")
        self.js("arguments[0].value = 800; arguments[0].dispatchEvent(new Event('input'))", stiffness)
        self.click("step-on", 40)
        t = self.js("return window.wobble.time()")
        self.assertTrue(t["comparing"])
        self.assertEqual(t["compareFrom"], now)
        copy = self.js("return window.wobble.stateText(true)")
        self.assertNotEqual(copy, self.js("return window.wobble.stateText(false)"))
        self.canvas_picture("compare.png")
        self.driver.find_element(By.ID, "panel").screenshot(os.path.join(OUT, "compare-panel.png"))
        self.assertTrue(self.driver.find_element(By.ID, "timeline").get_attribute("disabled"))
        # Keeping the copy: the run is the copy, to the bit, its values back.
        self.click("keep-copy")
        self.assertFalse(self.js("return window.wobble.time()")["comparing"])
        self.assertTrue(self.js("return window.wobble.stateText(false)") == copy, "the run kept is not the copy")
        self.assertEqual(self.js("return window.wobble.settings()")["stiffness-scale"], 1)
        # Too far back is refused, saying how far it can go.
        earliest = self.js("return window.wobble.time()")["earliest"]
        self.assertEqual(self.js("return window.wobble.goTo(arguments[0])", earliest - 1), 0)
        self.driver.find_element(By.ID, "panel").screenshot(os.path.join(OUT, "time-panel.png"))

    def test_sliders_set_the_settings(self):
        # The same table, the same ranges as the desktop playground.
        tables = self.js("return window.wobble.tables()")
        stiffness = [t for t in tables["settings"] if t["name"] == "stiffness-scale"][0]
        self.assertEqual((stiffness["low"], stiffness["high"], stiffness["log"]), (0.1, 10, True))
        for name, value in (("drag", 0.1), ("substeps", 3), ("gravity", 0.2)):
            with self.subTest(name=name):
                slider = self.driver.find_element(By.ID, "setting-" + name)
                self.assertAlmostEqual(float(slider.get_attribute("value")), self.js("return window.wobble.settings()")[name],
                                       places=5)
                # A drag of the slider: its value, then the input event.
                self.js("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", slider, value)
                self.assertAlmostEqual(self.js("return window.wobble.settings()")[name], value, places=5)
        # A logarithmic slider moves by factors: its middle is the geometric mean.
        slider = self.driver.find_element(By.ID, "setting-stiffness-scale")
        self.js("arguments[0].value = 500; arguments[0].dispatchEvent(new Event('input'))", slider)
        self.assertAlmostEqual(self.js("return window.wobble.settings()")["stiffness-scale"], 1.0, places=5)
        self.wait_state("steps with them", lambda s: s["step"] > 20 and s["finite"])

    def test_material_sliders_build_the_body_again_and_save_it(self):
        self.assertEqual(self.js("return window.wobble.material()")["bending"], 0)
        springs = self.state()["springs"]
        for name, value in (("rest-length-factor", 1), ("bending", 300)):
            slider = self.driver.find_element(By.ID, "material-" + name)
            self.js("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", slider, value)
            self.assertAlmostEqual(self.js("return window.wobble.material()")[name], value, places=5)
        # Bending springs across every edge, and the substeps the body needs.
        s = self.wait_state("the body of the new material",
                            lambda s: s["springs"] == springs and s["bendingSprings"] > 0 and s["step"] > 20)
        self.assertTrue(s["finite"])
        substeps = self.js("return window.wobble.settings()")["substeps"]
        text = self.js("return window.wobble.meshText()")
        self.assertIn("\nMATERIAL\nrest-length-factor 1\n", text)
        self.assertIn("\nbending 300\n", text)
        # The saved text checks out on the desktop with the same material.
        path = os.path.join(self.work, "saved.mesh")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        check = subprocess.run([WOBBLE, "mesh", "check", path], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertIn("the file's: rest length 1 of built", check.stdout)
        self.assertIn("bending 300", check.stdout)
        self.assertIn("it steps with %d\n" % substeps, check.stdout)
        # The save button is there for the user.
        self.driver.find_element(By.ID, "save-mesh").click()

    def test_drag_on_the_body_moves_it(self):
        self.wait_state("the balloon inflated", lambda s: s["step"] >= 150)
        self.press(" ")  # hold it still so the node stays under the pointer
        self.wait_state("paused", lambda s: s["paused"])
        # Above the body's centre of mass, where its front faces the viewer.
        centre = self.state()["centre"]
        x, y = self.js("return window.wobble.toCanvas(arguments[0])", [centre[0], centre[1] + 0.5, centre[2]])
        width, height = self.js("const c = arguments[0]; return [c.clientWidth / c.width, c.clientHeight / c.height]",
                                self.canvas)
        offset_x = x * width - self.canvas.size["width"] / 2
        offset_y = y * height - self.canvas.size["height"] / 2
        before = self.state()["centre"]
        chain = ActionChains(self.driver).move_to_element_with_offset(self.canvas, round(offset_x), round(offset_y))
        chain.click_and_hold().perform()
        self.wait_state("a node held", lambda s: s["grabbed"] >= 0)
        self.press(" ")
        for _ in range(10):
            ActionChains(self.driver).move_by_offset(20, 0).perform()
        self.wait_state("the body pulled to the right", lambda s: s["centre"][0] > before[0] + 0.1)
        ActionChains(self.driver).release().perform()
        self.wait_state("let go", lambda s: s["grabbed"] == -1)

    def test_instruments_follow_the_body_and_pick_a_node(self):
        self.wait_state("the balloon inflated", lambda s: s["step"] >= 150)
        self.press(" ")
        self.wait_state("paused", lambda s: s["paused"])
        m = self.js("return window.wobble.instruments()")
        # The ledger as the panel lists it: the total is the five energies'.
        rows = {r["name"]: r["value"] for r in m["ledger"]}
        parts = sum(rows[n] for n in ("kinetic", "springs", "gravity", "gas", "outside pressure"))
        self.assertAlmostEqual(rows["total"], parts, delta=1e-6 * abs(parts))
        self.assertGreater(rows["put in by the inflate ramp"], 0)
        self.assertGreater(len(m["energy"]["balance"]), 10)
        self.assertGreater(len(m["gas"]["volume"]), 10)
        # The gas law's point now is the readout's.
        s = self.state()
        self.assertAlmostEqual(m["gas"]["now"]["volume"], s["volume"], places=4)
        self.assertAlmostEqual(m["gas"]["now"]["inside"], s["insidePressure"], places=4)
        # Ctrl+click above the body's centre picks the node there.
        centre = s["centre"]
        x, y = self.js("return window.wobble.toCanvas(arguments[0])", [centre[0], centre[1] + 0.5, centre[2]])
        width, height = self.js("const c = arguments[0]; return [c.clientWidth / c.width, c.clientHeight / c.height]",
                                self.canvas)
        ActionChains(self.driver).move_to_element_with_offset(
            self.canvas, round(x * width - self.canvas.size["width"] / 2),
            round(y * height - self.canvas.size["height"] / 2)).key_down(Keys.CONTROL).click().key_up(
                Keys.CONTROL).perform()
        m = wait_for("a node picked", lambda: (lambda m: m if m["picked"] >= 0 else None)(
            self.js("return window.wobble.instruments()")))
        self.assertEqual(self.state()["grabbed"], -1, "a pick is not a grab")
        kinds = {f["name"].split(" ")[0] for f in m["forces"]}
        self.assertTrue({"spring", "pressure", "gravity", "drag", "sum:"} <= kinds, kinds)
        # The sum is the forces added up.
        total = [sum(f["force"][k] for f in m["forces"] if not f["sum"]) for k in range(3)]
        summed = [f for f in m["forces"] if f["sum"]][0]["force"]
        for k in range(3):
            self.assertAlmostEqual(total[k], summed[k], delta=1e-5)
        self.wait_state("the panel redrawn", lambda s: self.js(
            "return document.getElementById('forces').children.length") > 0)
        # The skin's colouring from the panel, and a term's switch.
        self.js("const c = document.getElementById('colouring'); c.value = 'pressure';"
                "c.dispatchEvent(new Event('change'))")
        coloured = self.js("return window.wobble.instruments()")
        self.assertEqual(coloured["colouring"], "pressure")
        # Its legend: what it shows, from blue at the lowest value on the skin to red at the highest.
        skin = coloured["skin"]
        self.assertIn("pressure", skin["unit"])
        self.assertLessEqual(skin["low"], skin["high"])
        self.assertEqual((len(skin["stops"]), skin["stops"][0] != skin["stops"][-1]), (9, True))
        wait_for("the legend shown", lambda: self.js(
            "return !document.getElementById('skin-legend').hidden && "
            "document.getElementById('skin-unit').textContent.length > 0"))
        self.driver.find_element(By.ID, "setting-gas-on").click()
        self.assertEqual(self.js("return window.wobble.settings()")["gas-on"], 0)
        self.canvas_picture("instruments-scene.png")
        self.driver.save_screenshot(os.path.join(OUT, "instruments-page.png"))
        self.driver.find_element(By.ID, "setting-gas-on").click()
        self.assertEqual(self.js("return window.wobble.settings()")["gas-on"], 1)

    def test_orbit_pan_and_zoom(self):
        self.press(" ")  # the body still, so only the camera moves
        before = self.wait_state("paused", lambda s: s["paused"])
        top = -self.canvas.size["height"] // 2 + 5  # beside the body: the sky above it
        ActionChains(self.driver).move_to_element_with_offset(self.canvas, 0, top).click_and_hold() \
            .move_by_offset(60, 0).move_by_offset(60, 0).release().perform()
        s = self.wait_state("orbited", lambda s: s["cameraAngle"] < before["cameraAngle"] - 1.0)
        self.assertEqual(s["grabbed"], -1)
        self.assertEqual(s["step"], before["step"])
        # Right drag: pan.
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to(self.canvas, 0, top).pointer_down(button=MouseButton.RIGHT) \
            .move_by(100, 0).pointer_up(button=MouseButton.RIGHT)
        actions.perform()
        self.wait_state("panned", lambda s: s["panX"] != 0)
        # The wheel: nearer.
        ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_element(self.canvas), 0, -200).perform()
        self.wait_state("zoomed in", lambda s: s["cameraDistance"] < before["cameraDistance"])

    def pick_file(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self.driver.find_element(By.ID, "mesh-file").send_keys(path)

    def test_broken_mesh_files_give_the_message_and_the_page_runs_on(self):
        good = read(os.path.join(SOURCE, "assets", "meshes", "mesh6.txt"))
        cases = [
            ("empty.mesh", ""),
            ("letters.mesh", "gas eight\n"),
            ("cut.mesh", good[: len(good) // 3]),
            ("range.mesh", "GAS 8\nNODES 2\n0 1 0\n0 2 0\nSPRINGS 1\n0 5\n"),
        ]
        for name, text in cases:
            with self.subTest(file=name):
                expected = desktop_message(name, text, self.work)
                before = self.state()
                self.pick_file(name, text)
                # The file is read asynchronously: wait for the message that names it.
                message = wait_for("the message about " + name, lambda: self.js(
                    "const m = document.getElementById('message');"
                    "return m.className == 'error' && m.textContent.startsWith(arguments[0]) && m.textContent",
                    name + ":"))
                self.assertEqual(message, expected)
                self.wait_state("steps going on", lambda s: s["step"] > before["step"] + 5 and s["nodes"] == 162)
        self.pick_file("mesh6.txt", good)
        self.wait_state("the cushion running", lambda s: s["nodes"] == 866 and s["body"] == "mesh6.txt")
        self.assertEqual(self.js("return document.getElementById('message').className"), "")

    def test_a_mesh_dropped_on_the_scene_runs(self):
        text = read(os.path.join(SOURCE, "assets", "meshes", "mesh6.txt"))
        self.js("""
            const data = new DataTransfer();
            data.items.add(new File([arguments[1]], 'dropped.mesh', {type: 'text/plain'}));
            for (const type of ['dragover', 'drop'])
              arguments[0].dispatchEvent(new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
        """, self.canvas, text)
        self.wait_state("the dropped body", lambda s: s["nodes"] == 866 and s["body"] == "dropped.mesh")

    def test_a_scene_of_the_gallery_shows_each_body(self):
        names = self.js("return window.wobble.gallery()")
        self.assertIn("two-balloons.toml", names)
        self.assertIn("rain.toml", names)
        self.driver.find_element(By.CSS_SELECTOR, "#scene option[value='two-balloons.toml']").click()
        s = self.wait_state("the two balloons after they met", lambda s: len(s["bodies"]) == 2 and s["step"] > 150)
        self.assertEqual([b["name"] for b in s["bodies"]], ["balloon.mesh", "balloon.mesh"])
        self.assertEqual(s["nodes"], sum(b["nodes"] for b in s["bodies"]))
        self.assertNotEqual(s["bodies"][0]["colour"], s["bodies"][1]["colour"])
        self.assertTrue(s["finite"])
        # A readout line for each body in its colour, and a volume curve each.
        lines = self.js("return Array.from(document.querySelectorAll('#bodies li'), (li) => li.textContent)")
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[1].startswith("2. balloon.mesh: 162 nodes, volume "), lines[1])
        plot = Image.open(io.BytesIO(self.driver.find_element(By.ID, "plot-volume").screenshot_as_png)).convert("RGB")
        plot.save(os.path.join(OUT, "two-balloons-volumes.png"))
        colours = set(plot.getdata())

        def shown(b):
            rgb = tuple(int(b["colour"][i:i + 2], 16) for i in (1, 3, 5))
            return any(sum(abs(c - r) for c, r in zip(p, rgb)) < 40 for p in colours)

        # The balloons are thrown at each other alike, so their volumes run
        # close: a curve may lie under the other's, never missing both.
        first, second = s["bodies"]
        self.assertTrue(shown(first) or shown(second), "no volume curve")
        for b in (first, second):
            if not shown(b):
                self.assertLess(abs(first["volume"] - second["volume"]), 0.02 * first["volume"],
                                "no curve in %s, and the volumes differ" % b["colour"])
        picture = self.canvas_picture("two-balloons.png")
        red = sum(1 for p in picture.getdata() if is_body_red(p))
        self.assertGreater(red / (picture.width * picture.height), 0.02, "too little of the balloons' red")
        # Back to one body from the shapes.
        self.driver.find_element(By.CSS_SELECTOR, "#shape option[value='balloon,2,1,jellona']").click()
        self.wait_state("one balloon again", lambda s: len(s["bodies"]) == 1 and s["nodes"] == 162)
        self.wait_state("no lines of bodies", lambda s: self.js("return document.querySelectorAll('#bodies li').length") == 0)

    def test_a_scene_file_opened_with_its_meshes_runs(self):
        mesh = read(os.path.join(SOURCE, "assets", "scenes", "balloon.mesh"))
        scene = ('[world]\nfriction = 0.4\n'
                 '[[body]]\nmesh = "mine.mesh"\nat = [-2.0, 0.0, 0.0]\n'
                 '[[body]]\nmesh = "mine.mesh"\nat = [2.0, 0.0, 0.0]\n'
                 '[[obstacle]]\nshape = "box"\ncenter = [0.0, 0.5, -3.0]\nsize = [3.0, 1.0, 1.0]\n')
        paths = []
        for name, text in (("mine.toml", scene), ("mine.mesh", mesh)):
            paths.append(os.path.join(self.work, name))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(text)
        self.driver.find_element(By.ID, "mesh-file").send_keys("\n".join(paths))
        s = self.wait_state("the opened scene", lambda s: len(s["bodies"]) == 2 and s["step"] > 20)
        self.assertEqual(s["obstacles"], 1)
        self.assertEqual(s["body"], "mine.toml")
        # A scene whose body is missing, dropped alone: its line, the world runs on.
        self.js("""
            const data = new DataTransfer();
            data.items.add(new File([arguments[1]], 'lost.toml', {type: 'text/plain'}));
            for (const type of ['dragover', 'drop'])
              arguments[0].dispatchEvent(new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
        """, self.canvas, '[[body]]\nmesh = "nowhere.mesh"\n')
        message = wait_for("the message about lost.toml", lambda: self.js(
            "const m = document.getElementById('message');"
            "return m.className == 'error' && m.textContent"))
        self.assertTrue(message.startswith("lost.toml:1: nowhere.mesh: cannot be opened"), message)
        before = self.state()["step"]
        self.wait_state("the scene going on", lambda s: len(s["bodies"]) == 2 and s["step"] > before + 5)

    def test_shapes_from_the_panel(self):
        for option, nodes, variant in (("cushion,12,1,mesh", 866, "mesh"), ("balloon,3,1.5,jellona", 642, "jellona")):
            with self.subTest(shape=option):
                self.driver.find_element(By.CSS_SELECTOR, "#shape option[value='%s']" % option).click()
                s = self.wait_state("the shape running", lambda s: s["nodes"] == nodes and s["step"] > 10)
                self.assertEqual(s["variant"], variant)
                self.assertTrue(s["finite"])

    def test_scripted_runs_give_the_desktop_bits(self):
        # The golden runs' keys, and a recorded session of the playground
        # (grabs, holds, settings, drops, resets) that wobble render replays
        # to the same bits too (tests/tools/test_render.cpp).
        session = read(os.path.join(SOURCE, "tests", "tools", "fixtures", "session.events"))
        session_steps = int(session.rstrip("\n").rsplit("\n", 1)[-1].split()[0])
        for name, variant, mesh, steps, events in (
                ("jellona", "jellona", "assets/balloon.mesh", 2000,
                 read(os.path.join(SOURCE, "tests", "golden", "jellona.events"))),
                ("mesh", "mesh", "assets/meshes/mesh6.txt", 3000,
                 read(os.path.join(SOURCE, "tests", "golden", "mesh.events"))),
                ("session", "jellona", "assets/balloon.mesh", session_steps, session)):
            with self.subTest(run=name):
                mesh_text = read(os.path.join(SOURCE, mesh))
                expected = desktop_run(variant, mesh_text, steps, events, self.work)
                page = self.js("return window.wobble.scriptedRun(...arguments)", variant, mesh_text, steps, events)
                self.assertTrue(page["text"].startswith("scene "), "the run in the page failed")
                self.assertEqual(page["sha256"], expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
