"""jellona_mesh end to end: the cushion under one heavy white ball on a black
floor, with a fixed title and no trackball."""

import time
import unittest

import session
from session import horizon, is_black, is_body, is_white


LEFT, RIGHT = 150, 874  # columns beside the cushion


class JellonaMesh(session.ProgramTest):
    program = "jellona_mesh"

    def first_frame_shown(self, image):
        # The black floor reaches beyond the top of the view: every corner is floor.
        return is_black(image.at(0, 0))

    def test_start_up_console_fixed_title_and_picture(self):
        watcher = self.start(watch_titles=True)
        # The title is set once, at creation, and never again.
        time.sleep(3.0)
        watcher.stop_collecting()
        self.assertEqual({t for _, t, _ in watcher.titles}, {"Wobbleton"})
        self.assertGreater(watcher.frames, 20)

        self.show()
        self.assertEqual(self.s.geometry()[2:], (1024, 768))
        image = self.s.wait_until("white-ball", lambda im: im.count(is_white, step=2) > 2000, timeout=30)
        for corner in [(0, 0), (1023, 0), (0, 767), (1023, 767)]:
            self.assertTrue(is_black(image.at(*corner)), (corner, image.at(*corner)))
        self.assertGreater(image.count(is_body, step=2), 5000)
        self.assertEqual(self.s.title(), "Wobbleton")

        self.quit()
        self.assertEqual(self.s.stdout(), session.key_list_bytes(7) + session.loader_bytes("meshes/mesh6.txt"))
        self.assertEqual(self.s.stderr(), b"")

    def test_g_puts_the_ball_back(self):
        self.start()
        s = self.s
        s.wait_until("ball-in-sight", lambda im: im.count(is_white, step=2) > 2000, timeout=30)
        # Left alone, the ball bounces on the cushion and is in sight most of
        # the time. Pressed again and again, g holds it at rest at height 10,
        # above the view, where it cannot fall far enough to be seen.
        s.key("g")
        time.sleep(0.3)
        deadline = time.monotonic() + 4.0
        while time.monotonic() < deadline:
            s.key("g")
            image = s.screenshot("held-up", keep=False)
            self.assertLess(image.count(is_white, step=2), 50)  # a glint on the cushion at most
        # Let go, it falls back into sight from above: one ball, not two.
        image = s.wait_until("falls-again", lambda im: im.count(is_white, step=2) > 500, timeout=30, interval=0.0)
        self.assertLess(image.bounds(is_white)[3], image.bounds(is_body)[1] + 20)  # still above the cushion
        self.assertEqual(len(image.blobs(is_white)), 1)
        self.quit()

    def test_camera_and_inflate_keys(self):
        self.start()
        s = self.s
        # The floor reaches past the top of the view; farther away or lower
        # down, its far edge and the background above it come into sight.
        cases = [
            ("k", 25, lambda l, r: 0 < l == r < 200),  # farther
            ("i", 25, lambda l, r: l == r == 0),
            ("h", 10, lambda l, r: 0 < l == r < 200),  # lower
            ("u", 10, lambda l, r: l == r == 0),
            ("k", 25, lambda l, r: 0 < l == r < 200),
            ("l", 3, lambda l, r: abs(l - r) > 10),  # turned: the edge tilts
            ("j", 3, lambda l, r: abs(l - r) <= 1),
        ]
        for key, times, expect in cases:
            s.key(*[key] * times)
            s.wait_until("camera-%s" % key, lambda im: expect(horizon(im, LEFT), horizon(im, RIGHT)), timeout=10)
        level = horizon(s.screenshot("level"), LEFT)

        s.key("K", "I", "H", "U", "L", "Q")  # upper case: nothing
        time.sleep(0.5)
        after = s.screenshot("upper-case")
        self.assertEqual((horizon(after, LEFT), horizon(after, RIGHT)), (level, level))
        self.assertIsNone(s.program.poll())

        area = after.count(is_body, step=2)
        s.key("a")  # pumps the cushion up
        s.wait_until("inflated", lambda im: im.count(is_body, step=2) > 1.3 * area, timeout=30)
        self.quit()

    def test_dragging_changes_nothing(self):
        self.start()
        s = self.s
        # From farther away the floor's far edge shows: a turn would tilt it.
        s.key(*["k"] * 25)
        # The keys may still be on their way: wait until the view stops moving.
        previous = None
        for _ in range(30):
            image = s.wait_until("far-edge", lambda im: 0 < horizon(im, LEFT) < 200, interval=0.3)
            edge = (horizon(image, LEFT), horizon(image, RIGHT))
            if edge == previous:
                break
            previous = edge
            time.sleep(0.3)
        else:
            self.fail("the view did not settle")
        s.x("xdotool", "mousemove", "512", "600", "mousedown", "1", "mousemove", "600", "600", "mousemove", "700", "620")
        try:
            for i in range(4):
                time.sleep(0.3)
                during = s.screenshot("holding-%d" % i)
                self.assertEqual((horizon(during, LEFT), horizon(during, RIGHT)), edge)
        finally:
            s.x("xdotool", "mouseup", "1")
        self.quit()

    def test_closing_the_window_ends_the_program(self):
        self.start()
        self.s.request_close()
        self.assertEqual(self.s.wait_for_exit(), 0)

    def test_missing_mesh_is_reported_and_the_program_runs_on(self):
        self.start(files=[])
        s = self.s
        # Without a body the ball falls onto the bare floor and bounces there.
        image = s.wait_until("ball-on-bare-floor", lambda im: im.count(is_white, step=2) > 2000, timeout=30)
        self.assertEqual(image.count(is_body, step=2), 0)
        # The kicks address nodes that this scene does not have: nothing happens.
        s.key("e", "r", "e", "r")
        time.sleep(0.5)
        self.assertIsNone(s.program.poll())
        self.quit()
        self.assertEqual(s.stdout(), session.key_list_bytes(7) + b"Loading mesh file: meshes/mesh6.txt")
        self.assertEqual(s.stderr(), b" opening failed!\n")


if __name__ == "__main__":
    unittest.main()
