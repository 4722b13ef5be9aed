"""jellona end to end: a real X server, real Mesa, real key presses and
mouse drags; judged by what it prints, its window and its pictures."""

import re
import time
import unittest

import session
from session import horizon, is_ball, is_body, is_clear_colour

TITLE = re.compile(r"^Wobbleton f-rate: (\d+)/sec$")
LEFT, RIGHT = 150, 874  # columns beside the body where the floor's far edge shows


def floor_texture_spread(image):
    """Brightness spread of the near floor (the bottom band, below the body)."""
    values = [sum(p) / 3 for p in image.region(0, 640, image.width, image.height, step=3)]
    mean = sum(values) / len(values)
    return (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5


class Jellona(session.ProgramTest):
    program = "jellona"

    def first_frame_shown(self, image):
        # The clear colour shows above the floor.
        return is_clear_colour(image.at(0, 0))

    def test_start_up_console_window_title_and_picture(self):
        watcher = self.start(watch_titles=True)

        # The window starts with the bare title; from the first frame on it
        # shows the rate, measured over every 20 frames.
        time.sleep(3.0)
        watcher.stop_collecting()
        # The title given at creation may be seen twice (read at once and
        # reported as a change) before the first frame replaces it.
        changes = list(watcher.titles)
        self.assertEqual(changes[0][1], "Wobbleton")
        while changes and changes[0][1] == "Wobbleton":
            changes.pop(0)
        self.assertGreater(len(changes), 5, watcher.titles)
        for _, title, _ in changes:
            self.assertRegex(title, TITLE)
        # The first frame sets the title (the server counts the window's
        # mapping as one drawing before it), then every 20th frame.
        self.assertLessEqual(changes[0][2], 1, watcher.titles)
        self.assertEqual({b[2] - a[2] for a, b in zip(changes, changes[1:])}, {20}, watcher.titles)
        # Each title reports 20 frames over the time since the one before:
        # summed over the run, 20 frames / rate matches the time between changes.
        measured = changes[1:]  # the first covers start-up
        spent = sum(b[0] - a[0] for a, b in zip(changes, measured))
        claimed = sum(20000.0 / int(TITLE.match(t).group(1)) for _, t, _ in measured)
        self.assertAlmostEqual(claimed / spent, 1.0, delta=0.15, msg=watcher.titles)

        # Moving the window counts as drawing for the server: only now.
        self.show()
        self.assertEqual(self.s.geometry()[2:], (1024, 768))
        self.s.wait_for_console(b"ok")
        image = self.s.screenshot("start")
        for corner in [(0, 0), (1023, 0), (40, 40), (983, 40)]:
            self.assertTrue(is_clear_colour(image.at(*corner)), (corner, image.at(*corner)))
        self.assertGreater(image.count(is_body, step=2), 8000)  # the dark-red balloon fills the middle
        self.assertGreater(floor_texture_spread(image), 20.0)  # tiles and their joints
        self.assertEqual(horizon(image, LEFT), horizon(image, RIGHT))

        self.quit()
        self.assertEqual(
            self.s.stdout(),
            session.key_list_bytes(10) + session.loader_bytes("balloon.mesh") + b"ok",
        )
        self.assertEqual(self.s.stderr(), b"")

    def test_keys(self):
        self.start()
        s = self.s
        s.wait_for_console(b"ok")
        row = horizon(self.first_frame, LEFT)

        # t hides the body and shows it again.
        s.key("t")
        hidden = s.wait_until("t-hidden", lambda im: im.count(is_body, step=2) == 0, timeout=10)
        self.assertGreater(floor_texture_spread(hidden), 20.0)
        s.key("t")
        s.wait_until("t-shown", lambda im: im.count(is_body, step=2) > 8000, timeout=10)

        # g drops a new blue ball. With the body hidden every ball is in
        # sight: the one ball of the start never shows as two, after g two
        # separate balls show while the new one falls.
        s.key("t")
        s.wait_until("before-g", lambda im: im.count(is_body, step=2) == 0, timeout=10)
        for _ in range(4):
            self.assertLessEqual(len(s.screenshot("one-ball", keep=False).blobs(is_ball)), 1)
        # The new ball is in sight as a ball of its own while it falls and
        # again when the two bounce apart; a press can be missed between
        # screenshots, so up to three are given.
        for attempt in range(3):
            s.key("g")
            try:
                s.wait_until("g-second-ball", lambda im: len(im.blobs(is_ball)) >= 2, timeout=5, interval=0.0)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        s.key("t")

        # Camera keys: the far edge of the floor shows where the eye is.
        cases = [
            ("k", 25, lambda l, r: l > row + 40 and l == r),  # farther: the edge drops towards the middle
            ("i", 25, lambda l, r: l == row and r == row),
            ("u", 10, lambda l, r: l < row - 30 and l == r),  # higher: the edge rises
            ("h", 10, lambda l, r: l == row and r == row),
            ("l", 3, lambda l, r: abs(l - r) > 10),  # turned: the edge tilts
            ("j", 3, lambda l, r: abs(l - r) <= 1),
        ]
        for key, times, expect in cases:
            s.key(*[key] * times)
            s.wait_until(
                "camera-%s" % key, lambda im: expect(horizon(im, LEFT), horizon(im, RIGHT)), timeout=10
            )

        # Upper-case letters do nothing: the view stays, the body stays, Q
        # does not quit.
        s.key("K", "K", "K", "U", "U", "L", "L", "T", "Q")
        time.sleep(1.0)
        after = s.screenshot("upper-case")
        self.assertEqual((horizon(after, LEFT), horizon(after, RIGHT)), (row, row))
        self.assertGreater(after.count(is_body, step=2), 8000)
        self.assertIsNone(s.program.poll())

        # a lets the air out: the body sags and covers much less of the picture.
        full = after.count(is_body, step=2)
        s.key("a")
        s.wait_until("deflated", lambda im: im.count(is_body, step=2) < 0.75 * full, timeout=20)

        self.quit()
        self.assertTrue(s.stdout().endswith(b"ok"))  # the keys print nothing

    def test_left_drag_turns_the_scene(self):
        self.start()
        s = self.s
        near_floor = (0, 620, 1024, 768)  # below the body: only the floor shows
        s.wait_for_console(b"ok")
        row = horizon(self.first_frame, LEFT)
        self.assertEqual(horizon(self.first_frame, RIGHT), row)

        # A drag to the right turns the front of the scene to the right: the
        # floor's right far corner recedes, the left one comes nearer.
        s.drag(512, 600, 700, 600)
        turned = s.wait_until("dragged-right", lambda im: horizon(im, LEFT) > horizon(im, RIGHT) + 4, timeout=10)
        self.assertGreater(horizon(turned, LEFT), horizon(turned, RIGHT))
        # Released, the scene stands still: no coasting. On a slow build the
        # drag's last events may still be arriving when the turn first shows,
        # so two later pictures are compared with each other.
        time.sleep(1.0)
        still = s.screenshot("released")
        time.sleep(0.5)
        later = s.screenshot("released-later")
        self.assertEqual((horizon(still, LEFT), horizon(still, RIGHT)), (horizon(later, LEFT), horizon(later, RIGHT)))
        self.assertLess(still.difference(later, near_floor), 0.01)

        # Held still after a movement, the button keeps the scene turning,
        # one step per frame.
        s.x("xdotool", "mousemove", "512", "600", "mousedown", "1", "mousemove", "540", "600")
        try:
            first = s.wait_until("holding", lambda im: im.difference(still, near_floor) > 0.05, timeout=10)
            time.sleep(0.4)
            self.assertGreater(first.difference(s.screenshot("holding-later"), near_floor), 0.2)
        finally:
            s.x("xdotool", "mouseup", "1")
        s.wait_until(
            "released-after-hold",
            lambda im: im.difference(s.screenshot("check", keep=False), near_floor) < 0.01,
            timeout=10,
        )
        self.quit()

    def test_closing_the_window_ends_the_program(self):
        self.start()
        self.s.wait_for_console(b"ok")
        self.s.screenshot("before-close")
        self.s.request_close()
        self.assertEqual(self.s.wait_for_exit(), 0)
        self.assertTrue(self.s.stdout().endswith(b"ok"))

    def test_missing_files_are_reported_and_the_program_runs_on(self):
        self.start(files=[])
        s = self.s
        s.wait_for_console(b"bad fileopen\n")
        self.assertRegex(s.title() or "", r"^Wobbleton")
        # No body; the ball falls onto an untextured floor.
        image = s.wait_until("ball-on-bare-floor", lambda im: im.count(is_ball, step=2) > 500, timeout=20)
        self.assertEqual(image.count(is_body, step=2), 0)
        self.assertLess(floor_texture_spread(image), 5.0)
        # The kicks address nodes that this scene does not have: nothing happens.
        s.key("e", "r", "e", "r")
        titles = {s.title() for _ in range(5) if time.sleep(0.3) is None}
        self.assertGreater(len(titles), 1, "the frame-rate title keeps changing")
        self.quit()
        self.assertEqual(
            s.stdout(),
            session.key_list_bytes(10) + b"Loading mesh file: balloon.mesh" + b"ERROR: gfxu_read_texmap: bad fileopen\n",
        )
        self.assertEqual(s.stderr(), b" opening failed!\n")


if __name__ == "__main__":
    unittest.main()
