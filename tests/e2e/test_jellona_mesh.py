"""jellona_mesh end to end: the cushion under one heavy white ball on a black
floor, with a fixed title and no trackball."""

import unittest

import session
from session import horizon, is_black, is_body, is_white, wait_for


LEFT, RIGHT = 150, 874  # columns beside the cushion
# Put back by g at height 10, at rest, the heavy ball falls about 210 steps
# (one a frame) before it comes into sight at the top of the view. Counted
# from the first picture without it, which comes a few frames after the
# press, at least this many:
OUT_OF_SIGHT_FRAMES = 120


def edges(image):
    return horizon(image, LEFT), horizon(image, RIGHT)


def ball_area(image):
    """Samples of the largest white patch: the heavy ball, or 0. The
    cushion's glints are white too, but small (under 100)."""
    sizes = image.blobs(is_white, min_size=1)
    return sizes[0] if sizes else 0


def ball_in_sight(image):
    return ball_area(image) > 2000


def ball_gone(image):
    return ball_area(image) < 200


class JellonaMesh(session.ProgramTest):
    program = "jellona_mesh"
    body_area = 5000  # the cushion, at least

    def first_frame_shown(self, image):
        # The black floor reaches beyond the top of the view: every corner is floor.
        return is_black(image.at(0, 0))

    def test_start_up_console_fixed_title_and_picture(self):
        watcher = self.start(watch_titles=True)
        # The title is set once, at creation, and never again.
        wait_for("60 frames", lambda: watcher.frames >= 60)
        watcher.stop_collecting()
        self.assertEqual({t for _, t, _ in watcher.titles}, {"Wobbleton"})

        self.show()
        self.assertEqual(self.s.geometry()[2:], (1024, 768))
        image = self.s.wait_until("white-ball", ball_in_sight)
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
        # Left alone, the ball bounces on the cushion and is in sight most of
        # the time. Each g puts it back at rest at height 10, above the view:
        # it goes out of sight at once, and falls back into sight from above
        # only after some 200 frames, one ball, not two. Twice: the same
        # ball is put back each time.
        for press in range(2):
            s.wait_until("ball-in-sight-%d" % press, ball_in_sight)
            s.key("g")
            s.wait_until("put-back-%d" % press, ball_gone)
            gone = s.frames()
            image = s.wait_until("falls-again-%d" % press, lambda im: ball_area(im) > 500)
            self.assertGreaterEqual(s.frames() - gone, OUT_OF_SIGHT_FRAMES)
            self.assertEqual(len(image.blobs(is_white, min_size=200)), 1)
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
            s.wait_until("camera-%s" % key, lambda im: expect(*edges(im)), describe=lambda im: str(edges(im)))
        level = horizon(self.sync(), LEFT)  # every press handled by now
        self.show_body()

        s.key("K", "I", "H", "U", "L", "Q")  # upper case: nothing
        self.assertEqual(edges(self.sync()), (level, level))
        after = self.show_body()
        self.assertIsNone(s.program.poll())

        area = after.count(is_body, step=2)
        s.key("a")  # pumps the cushion up
        s.wait_until("inflated", lambda im: im.count(is_body, step=2) > 1.3 * area)
        self.quit()

    def test_dragging_changes_nothing(self):
        self.start()
        s = self.s
        # From farther away the floor's far edge shows: a turn would tilt it.
        s.key(*["k"] * 25)
        edge = edges(self.sync())
        self.assertTrue(0 < edge[0] < 200, edge)
        s.drag(512, 600, 700, 620, steps=2, release=False)
        try:
            self.assertEqual(edges(self.show_body()), edge)  # the drag is handled by now
            s.wait_frames(20)
            self.assertEqual(edges(s.screenshot("holding-later")), edge)
        finally:
            s.release()
        self.assertEqual(edges(self.sync()), edge)
        self.quit()

    def test_closing_the_window_ends_the_program(self):
        self.start()
        self.s.request_close()
        self.assertEqual(self.s.wait_for_exit(), 0)

    def test_missing_mesh_is_reported_and_the_program_runs_on(self):
        self.start(files=[])
        s = self.s
        # Without a body the ball falls onto the bare floor and bounces there.
        image = s.wait_until("ball-on-bare-floor", ball_in_sight)
        self.assertEqual(image.count(is_body, step=2), 0)
        # The kicks address nodes that this scene does not have: nothing
        # happens, and the program runs on, frame after frame.
        s.key("e", "r", "e", "r")
        s.wait_frames(40)
        self.assertIsNone(s.program.poll())
        self.quit()
        self.assertEqual(s.stdout(), session.key_list_bytes(7) + b"Loading mesh file: meshes/mesh6.txt")
        self.assertEqual(s.stderr(), b" opening failed!\n")


if __name__ == "__main__":
    unittest.main()
