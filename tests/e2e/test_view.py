"""wobble view end to end: a real X server, real Mesa with an OpenGL 3.3
core context, real key presses and mouse drags; judged by the window's
title (which says the step, paused or running, and the node held), its
pictures and the files it writes."""

import os
import re
import signal
import subprocess
import unittest

import session
from session import DEADLINE, is_body, is_clear_colour, is_floor_tile, wait_for

TITLE = re.compile(r"^Wobbleton playground: step (\d+), (paused|running), (\d+) balls?(, holding node (\d+))?")
# The model time since the start or the last reset, at the title's end.
MODEL_TIME = re.compile(r", model time ([-+.e\d]+)$")
WIDTH, HEIGHT = 1024, 768


def parse_title(title):
    match = TITLE.match(title or "")
    if not match:
        return None
    time = MODEL_TIME.search(title)
    return {"step": int(match.group(1)), "paused": match.group(2) == "paused", "balls": int(match.group(3)),
            "held": int(match.group(5)) if match.group(5) else -1, "time": float(time.group(1)) if time else None}


def box_stl(width, depth, height):
    """An ASCII STL of a box standing on z = 0, z up, its faces turned outwards."""
    corners = [((i & 1) * width, (i >> 1 & 1) * depth, (i >> 2 & 1) * height) for i in range(8)]
    faces = [(0, 2, 3), (0, 3, 1), (4, 5, 7), (4, 7, 6), (0, 1, 5), (0, 5, 4),
             (2, 6, 7), (2, 7, 3), (0, 4, 6), (0, 6, 2), (1, 3, 7), (1, 7, 5)]
    lines = ["solid box"]
    for a, b, c in faces:
        lines += ["facet normal 0 0 0", "outer loop"] + ["vertex %g %g %g" % corners[i] for i in (a, b, c)]
        lines += ["endloop", "endfacet"]
    return ("\n".join(lines + ["endsolid box"]) + "\n").encode()


class View(unittest.TestCase):
    def start(self, model="balloon.mesh", files=("balloon.mesh",), texts=None, env=None, wrap=()):
        """Starts wobble view on `model`, run by the command line `wrap` if given."""
        self.s = session.Session(self.id().split(".")[-1])
        self.addCleanup(self.s.stop)
        self.s.start_x()
        self.record = "session.events"
        argv = list(wrap) + [os.environ["WOBBLE"], "view", model, "--size", "%dx%d" % (WIDTH, HEIGHT),
                "--record", self.record, "--state", "final.state"]
        self.s.start_program("view", files=list(files), argv=argv, texts=texts,
                             env=self.s.env(**env) if env else None)
        self.s.wait_for_window()
        self.s.place_window()
        return self.wait_title("running", lambda t: not t["paused"])

    def wait_title(self, what, condition):
        """Waits until the title says what `condition` asks; returns it parsed."""
        found = {}

        def check():
            t = parse_title(self.s.title())
            if t and condition(t):
                found.update(t)
                return True
            return False

        wait_for("the title to say " + what, check)
        return found

    def hide_panel(self):
        """F2 hides the panel: its corner then shows the sky."""
        self.s.key("F2")
        return self.s.wait_until("panel-hidden", lambda im: is_clear_colour(im.at(5, 5)))

    def pause(self):
        self.s.key("space")
        return self.wait_title("paused", lambda t: t["paused"])

    def still_picture(self, label):
        """A picture taken once the program has drawn a few frames more."""
        self.s.wait_frames(3)
        return self.s.screenshot(label)

    def quit(self):
        self.s.key("q")
        self.assertEqual(self.s.wait_for_exit(), 0)

    def test_starts_with_the_body_and_the_panel(self):
        self.start()
        first = self.s.wait_until("started", lambda im: im.count(is_body, step=2) > 4000)
        # The panel covers the top-left corner, and the body stands in the
        # middle of the scene beside it, not behind it.
        self.assertFalse(is_clear_colour(first.at(5, 5)))
        x0, _, x1, _ = first.bounds(is_body)
        self.assertGreater(x0, 340)
        self.assertLess(abs((x0 + x1) / 2 - (340 + WIDTH) / 2), 40)
        # F2 hides it and shows it again; h lowers the camera, as in the
        # programs and the page.
        self.hide_panel()
        self.s.key("F2")
        self.s.wait_until("panel-back", lambda im: not is_clear_colour(im.at(5, 5)))
        self.quit()

    def test_a_broken_file_is_reported_and_the_playground_runs_on(self):
        self.start(model="missing.obj", files=())
        self.s.wait_for_error_console(b"wobble mesh import: ")
        # The importer's one line, on standard error, as every command's;
        # the window runs on with no body, and nothing steps.
        line = [l for l in self.s.stderr().decode().splitlines() if l.startswith("wobble mesh import: ")]
        self.assertEqual(len(line), 1)
        self.assertIn("missing.obj", line[0])
        self.assertEqual(self.s.stdout(), b"")
        self.s.wait_frames(10)
        self.assertEqual(parse_title(self.s.title())["step"], 0)
        self.assertEqual(self.s.screenshot("no-body").count(is_body, step=2), 0)
        self.quit()

    def test_drag_on_the_body_moves_that_part_while_held(self):
        self.start()
        self.hide_panel()
        self.wait_title("the balloon inflated", lambda t: t["step"] >= 240)
        before = self.s.screenshot("before-drag")
        x0, y0, x1, y1 = before.bounds(is_body)
        # The upper right of the body: pulled to the right and up, its red
        # reaches where the sky and floor were.
        x, y = x0 + 3 * (x1 - x0) // 4, y0 + (y1 - y0) // 3
        self.assertTrue(is_body(before.at(x, y)))
        self.s.drag(x, y, x + 60, y - 20, steps=4, release=False)
        try:
            held = self.wait_title("a node held", lambda t: t["held"] >= 0)
            self.s.x("xdotool", "mousemove", str(x + 160), str(y - 60))
            pulled = self.s.wait_until("pulled", lambda im: im.bounds(is_body)[2] > x1 + 60,
                                       describe=lambda im: "body bounds %s" % (im.bounds(is_body),))
            # Near the grabbed point the picture changed, far from it (the
            # body's lower left) much less.
            box = (x, max(0, y - 80), min(WIDTH, x1 + 160), y + 40)
            self.assertGreater(pulled.difference(before, box), 0.1)
        finally:
            self.s.release()
        self.wait_title("let go", lambda t: t["held"] == -1)
        self.assertGreaterEqual(held["held"], 0)
        self.quit()
        # The record holds the drag, and replays to the same state.
        with open(os.path.join(self.s.work, self.record)) as f:
            events = f.read()
        self.assertIn(" grab %d " % held["held"], events)
        self.assertIn(" hold ", events)
        self.assertIn(" release\n", events)
        self.assert_replays()

    def test_a_scene_file_is_read_once(self):
        # The command checks the scene file before the window opens, and the
        # window opens the scene it checked: strace lists every file the
        # program opens, and the scene file is among them once.
        scenes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "scenes")
        texts = {}
        for name in ("two-balloons.toml", "balloon.mesh"):
            with open(os.path.join(scenes, name), "rb") as f:
                texts[name] = f.read()
        trace = "opened.trace"
        self.start(model="two-balloons.toml", files=(), texts=texts,
                   wrap=("strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=open,openat", "-o", trace))
        self.wait_title("both bodies stepping", lambda t: t["step"] >= 2)
        self.quit()
        with open(os.path.join(self.s.work, trace)) as f:
            opened = [line for line in f if '"two-balloons.toml"' in line and "= -1 " not in line]
        self.assertEqual(len(opened), 1, opened)

    def test_ctrl_click_shows_the_forces_on_a_node_and_x_colours_the_skin(self):
        self.start()
        self.wait_title("the balloon inflated", lambda t: t["step"] >= 240)
        self.pause()
        before = self.still_picture("before-pick")
        x0, y0, x1, y1 = before.bounds(is_body)
        # The springs' arrows are drawn in their green, which neither the
        # body, the floor, the sky nor the panel's plots have near the body.
        scene = (max(340, x0 - 80), max(0, y0 - 80), min(WIDTH, x1 + 80), min(HEIGHT, y1 + 80))

        def green(p):
            r, g, b = p
            return g >= 150 and g > r + 60 and g > b + 80

        self.assertLess(before.count(green, scene), 5)
        self.s.x("xdotool", "mousemove", str((x0 + x1) // 2), str((y0 + y1) // 2), "keydown", "ctrl", "click", "1",
                 "keyup", "ctrl")
        self.s.wait_until("forces drawn", lambda im: im.count(green, scene) > 40,
                          describe=lambda im: "%d green pixels" % im.count(green, scene))
        self.assertEqual(parse_title(self.s.title())["held"], -1, "a pick is not a grab")
        # x colours the skin by spring strain: little of the body's red is left.
        red = before.count(is_body, scene, step=2)
        self.s.key("x")
        self.s.wait_until("skin coloured", lambda im: im.count(is_body, scene, step=2) < red / 4)
        self.quit()

    def assert_replays(self):
        work = self.s.work
        replayed = os.path.join(work, "replayed.state")
        # The record names its body (kept beside it): it replays on its own.
        subprocess.run([os.environ["WOBBLE"], "run", "--events", self.record, "--state", replayed], cwd=work,
                       check=True, capture_output=True, timeout=DEADLINE)
        with open(os.path.join(work, "final.state"), "rb") as a, open(replayed, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the replayed state differs from the final one")

    def test_a_scene_file_opens_both_bodies_and_the_second_can_be_held(self):
        scenes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "scenes")
        texts = {}
        for name in ("two-balloons.toml", "balloon.mesh"):
            with open(os.path.join(scenes, name), "rb") as f:
                texts[name] = f.read()
        self.start(model="two-balloons.toml", files=(), texts=texts)
        self.hide_panel()
        self.wait_title("the balloons met and parted", lambda t: t["step"] >= 200)
        self.pause()
        apart = self.still_picture("two-balloons")
        # Two red bodies side by side, with sky and floor between them.
        self.assertEqual(len(apart.blobs(is_body, min_size=400)), 2, apart.blobs(is_body, min_size=400))
        x0, y0, x1, y1 = apart.bounds(is_body)
        middle = (x0 + x1) // 2
        self.assertEqual(apart.count(is_body, box=(middle - 5, y0, middle + 5, y1 + 1)), 0)
        # Take the right one by its upper part and lift it: the node held is
        # one of the second body's (numbered after the first's 162).
        rx0, ry0, rx1, ry1 = (middle + 6, y0, x1, y1)
        column = [y for y in range(ry0, ry1, 2) if is_body(apart.at((rx0 + rx1) // 2, y))]
        x, y = (rx0 + rx1) // 2 + 10, column[0] + (column[-1] - column[0]) // 4
        self.s.key("space")
        self.s.drag(x, y, x, y - 30, steps=4, release=False)
        try:
            held = self.wait_title("a node of the second balloon held", lambda t: t["held"] >= 162)
            self.s.x("xdotool", "mousemove", str(x), str(y - 120))
            lifted = self.s.wait_until("lifted", lambda im: im.bounds(is_body)[1] < y0 - 40,
                                       describe=lambda im: "body bounds %s" % (im.bounds(is_body),))
            # The left balloon was not lifted with it.
            self.assertEqual(lifted.count(is_body, box=(0, 0, middle - 5, y0 - 30)), 0)
        finally:
            self.s.release()
        self.wait_title("let go", lambda t: t["held"] == -1)
        self.assertLess(held["held"], 2 * 162)
        self.quit()
        # The record keeps the scene and its bodies beside itself and replays
        # to the same numbers; the state's body lines name the files each
        # run read, the session's and the copies beside the record.
        with open(os.path.join(self.s.work, self.record)) as f:
            events = f.read()
        self.assertIn("0 scene session.events.scene-1.toml\n", events)
        replayed = os.path.join(self.s.work, "replayed.state")
        subprocess.run([os.environ["WOBBLE"], "run", "--events", self.record, "--state", replayed], cwd=self.s.work,
                       check=True, capture_output=True, timeout=DEADLINE)
        def numbers(path):
            with open(path) as f:
                return [line for line in f if not line.startswith("body ")]
        self.assertTrue(numbers(os.path.join(self.s.work, "final.state")) == numbers(replayed),
                        "the replayed state differs from the final one")

    def test_orbit_zoom_and_a_ball_dropped_on_the_floor(self):
        self.start()
        self.hide_panel()
        paused = self.pause()  # only the camera moves
        still = self.still_picture("paused")
        area = still.count(is_body, step=2)
        # Left drag beside the body (the sky at the top) orbits: the body
        # stays in the middle, the floor's lines turn, nothing is held.
        self.s.drag(100, 40, 300, 40, steps=8)
        self.s.wait_until("orbited", lambda im: im.difference(still, (0, HEIGHT // 2, WIDTH, HEIGHT)) > 0.2)
        self.assertEqual(parse_title(self.s.title())["held"], -1)
        # The wheel turned away from the user zooms in: the body grows.
        self.s.x("xdotool", "mousemove", "512", "384", "click", "4", "click", "4", "click", "4")
        self.s.wait_until("zoomed in", lambda im: im.count(is_body, step=2) > 1.3 * area,
                          describe=lambda im: "%d body samples against %d" % (im.count(is_body, step=2), area))
        # Shift+click on the floor (the bottom of the window) drops a ball there.
        self.s.x("xdotool", "mousemove", "200", str(HEIGHT - 40), "keydown", "shift", "click", "1", "keyup", "shift")
        self.wait_title("a ball more", lambda t: t["balls"] == paused["balls"] + 1)
        # Dragging upwards lowers the camera, down to the floor and no
        # further: the floor shows edge on, as a band below the middle (the
        # eye looks up at the body), the sky above it; seen from below, the
        # floor would lie above the horizon.
        self.s.drag(600, HEIGHT - 10, 600, 40, steps=8)
        self.s.drag(600, HEIGHT - 10, 600, 40, steps=8)
        self.s.key("t")  # the body hidden, a frame drawn after the drags
        low = self.s.wait_until("camera low", lambda im: im.count(is_body, step=2) == 0)
        self.assertTrue(is_clear_colour(low.at(WIDTH // 2, 5)))
        floor = low.bounds(is_floor_tile)
        self.assertIsNotNone(floor, "no floor in sight")
        self.assertGreater(floor[1], HEIGHT // 2, "the floor reaches above the middle: %s" % (floor,))
        self.quit()
        self.assert_replays()

    def test_space_freezes_backspace_brings_back_the_start_and_q_quits(self):
        self.start()
        self.hide_panel()
        # Paused, the picture stands still however many frames are drawn.
        self.pause()
        frozen = self.still_picture("paused")
        again = self.still_picture("paused-later")
        self.assertEqual(frozen.pixels, again.pixels)
        # Backspace (still paused) shows the start.
        # The step count is the timeline's and goes on; the model time starts again.
        paused_at = parse_title(self.s.title())["step"]
        self.s.key("BackSpace")
        self.wait_title("the start", lambda t: t["time"] == 0 and t["paused"])
        self.assertEqual(parse_title(self.s.title())["step"], paused_at)
        start = self.still_picture("start")
        # Running on, the balloon inflates and the picture changes ...
        self.s.key("space")
        self.wait_title("running on", lambda t: t["step"] >= paused_at + 120)
        self.pause()
        moved = self.still_picture("moved-on")
        self.assertGreater(moved.difference(start, (0, 0, WIDTH, HEIGHT)), 0.01)
        # ... and backspace brings back the very same first picture.
        reset_at = parse_title(self.s.title())["step"]
        self.s.key("BackSpace")
        self.wait_title("the start again", lambda t: t["time"] == 0)
        self.assertEqual(self.still_picture("start-again").pixels, start.pixels)
        # '.' steps once while paused.
        self.s.key("period")
        self.wait_title("one step", lambda t: t["step"] == reset_at + 1 and t["paused"])
        self.quit()
        with open(os.path.join(self.s.work, self.record)) as f:
            self.assertEqual(f.read().count(" reset\n"), 2)
        self.assert_replays()


    def test_back_and_forth_in_time_and_a_compared_copy(self):
        self.start()
        self.hide_panel()
        self.wait_title("on", lambda t: t["step"] >= 150)
        at = self.pause()["step"]
        left = self.still_picture("left")
        # ',' goes back a step at a time: the balloon as it was.
        self.s.key(*["comma"] * 30)
        self.wait_title("30 back", lambda t: t["step"] == at - 30 and t["paused"])
        back = self.still_picture("back")
        self.assertGreater(back.difference(left, (340, 0, WIDTH, HEIGHT)), 0.005)
        # '.' steps on through the kept steps: the very picture it left.
        self.s.key(*["period"] * 30)
        self.wait_title("on again", lambda t: t["step"] == at)
        self.assertEqual(self.still_picture("on-again").pixels, left.pixels)
        # 'f' freezes a copy, drawn over the body as a pale ghost; 'f' again
        # ends the comparison, keeping the run as it was.
        self.s.key("f")
        copy = self.s.wait_until("ghost", lambda im: im.difference(left, (340, 0, WIDTH, HEIGHT)) > 0.005)
        self.assertLess(copy.count(is_body, step=2), left.count(is_body, step=2) // 2,
                        "the ghost over the body leaves its red paler")
        self.s.key("f")
        self.s.wait_until("no ghost", lambda im: im.pixels == left.pixels)
        # Back again and a change there: a new history, which the record keeps.
        self.s.key(*["comma"] * 10)
        self.wait_title("10 back", lambda t: t["step"] == at - 10)
        self.s.key("g")
        self.wait_title("a second ball", lambda t: t["balls"] == 2)
        self.quit()
        self.assertIn("%d rewind 10\n%d g\n" % (at, at - 10), self.read_work(self.record))
        self.assert_replays()

    def read_work(self, name):
        with open(os.path.join(self.s.work, name), encoding="utf-8") as f:
            return f.read()

    def test_quitting_during_an_import_keeps_the_state_and_leaves_no_folder(self):
        # A private folder for temporary files, to see that none stays.
        temp = os.path.join(session.tempfile.gettempdir(), "wobble-e2e-temp-%d" % os.getpid())
        os.makedirs(temp, exist_ok=True)
        self.addCleanup(session.shutil.rmtree, temp, True)
        self.start(model="box.stl", files=(), texts={"box.stl": box_stl(20, 20, 30)}, env={"TMPDIR": temp})
        wait_for("the import to be under way", lambda: "importing" in (self.s.title() or ""))
        self.assertNotEqual(os.listdir(temp), [], "the import keeps its files in TMPDIR")
        self.quit()
        self.assertEqual(os.listdir(temp), [], "the import's folder stayed behind")
        # The state of a world without a body, and a record that says so.
        self.assertTrue(self.read_work("final.state").startswith("scene "))
        self.assertTrue(self.read_work(self.record).endswith("0 end\n"))
        self.assertNotIn(b"terminate called", self.s.stderr())

    def test_ctrl_c_keeps_the_state_and_the_record(self):
        self.start()
        self.wait_title("steps run", lambda t: t["step"] >= 60)
        self.s.key("g")
        # The record, read while the session runs, ends on a whole line.
        wait_for("the ball in the record", lambda: " g\n" in self.read_work(self.record))
        self.assertTrue(self.read_work(self.record).endswith("\n"))
        self.s.program.send_signal(signal.SIGINT)
        self.assertEqual(self.s.wait_for_exit(), 0)
        self.assertRegex(self.read_work(self.record), r"\n\d+ end\n$")
        self.assert_replays()


if __name__ == "__main__":
    unittest.main()
