"""jellona end to end: a real X server, real Mesa, real key presses and
mouse drags; judged by what it prints, its window and its pictures."""

import os
import re
import unittest

import session
from session import horizon, is_ball, is_body, is_clear_colour, is_floor_tile, wait_for

TITLE = re.compile(r"^Wobbleton f-rate: (\d+)/sec$")
LEFT, RIGHT = 150, 874  # columns beside the body where the floor's far edge shows
NEAR_FLOOR = (0, 620, 1024, 768)  # below the body: only the floor, and balls that roll there
# Title changes to watch: the first covers start-up, the rest 20 frames each.
TITLE_CHANGES = 8


# Columns tried, nearest first, when a ball hides the floor's edge in the one asked for.
EDGE_OFFSETS = [0] + [sign * d for d in range(8, 97, 8) for sign in (1, -1)]


def floor_edge(image, x):
    """The row where the floor's far edge shows in column x: the first floor
    pixel from the top. Where a ball (or the body) stands in front of the
    edge, the nearest column where nothing does, 8 to 96 pixels away."""
    for dx in EDGE_OFFSETS:
        for y in range(image.height):
            p = image.at(x + dx, y)
            if is_floor_tile(p):
                return y
            if not is_clear_colour(p):
                break  # something in front of the edge here
    return image.height


def edges(image):
    return floor_edge(image, LEFT), floor_edge(image, RIGHT)


def floor_moved(a, b):
    """Share of the near floor that changed between two pictures, among the
    pixels that show the floor in both (balls rolling by do not count)."""
    return a.difference(b, NEAR_FLOOR, where=is_floor_tile)


def floor_texture_spread(image):
    """Brightness spread of the near floor (the bottom band, below the body)."""
    values = [sum(p) / 3 for p in image.region(0, 640, image.width, image.height, step=3)]
    mean = sum(values) / len(values)
    return (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5


def body_rows(image):
    """(y, x0, x1, row) for each row of the body's bounding box: row holds
    the pixels of columns x0..x1 as one bytes object."""
    x0, y0, x1, y1 = image.bounds(is_body)
    for y in range(y0, y1 + 1):
        start = (y * image.width + x0) * 3
        yield y, x0, x1, image.pixels[start : start + (x1 - x0 + 1) * 3]


def same_shade_share(image):
    """Share of side-by-side pairs of body pixels with exactly the same
    colour. Smooth shading blends the colour across each triangle, so
    neighbours often differ by a shade; flat shading gives each triangle one
    colour, so nearly all neighbours agree."""
    same = pairs = 0
    for _, x0, x1, row in body_rows(image):
        previous = None
        for i in range(0, len(row), 3):
            p = (row[i], row[i + 1], row[i + 2])
            if is_body(p):
                if previous is not None:
                    pairs += 1
                    same += p == previous
                previous = p
            else:
                previous = None
    return same / max(1, pairs)


def is_spring_grey(p):
    # The spring lines' grey (0.4, 0.4, 0.4), lit: no colour cast.
    return max(p) - min(p) <= 16 and 70 <= p[0] <= 220


def spring_line_pixels(image, gap=3):
    """Grey pixels with body on both sides (`gap` pixels left and right):
    lines drawn over the body."""
    count = 0
    for y, x0, x1, _ in body_rows(image):
        for x in range(x0 + gap, x1 - gap + 1):
            if is_spring_grey(image.at(x, y)) and is_body(image.at(x - gap, y)) and is_body(image.at(x + gap, y)):
                count += 1
    return count


def is_node_orange(p):
    # The node cubes' orange (1.0, 0.7, 0.0), lit: strong red, less green, no blue.
    r, g, b = p
    return r >= 180 and 100 <= g <= 230 and b <= 80 and r >= g + 30


def node_squares(image):
    """Separate orange spots (a few pixels each) within the body's bounds."""
    x0, y0, x1, y1 = image.bounds(is_body)
    box = session.Image.__new__(session.Image)
    box.width, box.height = x1 - x0 + 1, y1 - y0 + 1
    box.pixels = b"".join(row for _, _, _, row in body_rows(image))
    return len(box.blobs(is_node_orange, step=1, min_size=1))


# The display keys: what each one turns on, how a picture shows it on and
# off, and the measure printed when a check fails.
DISPLAY_KEYS = [
    ("s", "flat shading", same_shade_share, lambda v: v > 0.85, lambda v: v < 0.7),
    ("m", "spring lines", spring_line_pixels, lambda v: v > 1000, lambda v: v < 50),
    ("n", "node cubes", node_squares, lambda v: v >= 20, lambda v: v == 0),
]


class Jellona(session.ProgramTest):
    program = "jellona"
    body_area = 8000  # the inflated balloon, at least

    def first_frame_shown(self, image):
        # The clear colour shows above the floor.
        return is_clear_colour(image.at(0, 0))

    def test_start_up_console_window_title_and_picture(self):
        watcher = self.start(watch_titles=True)

        # The window starts with the bare title; from the first frame on it
        # shows the rate, measured over every 20 frames.
        wait_for(
            "%d frame-rate titles" % TITLE_CHANGES,
            lambda: sum(1 for _, t, _ in list(watcher.titles) if TITLE.match(t)) >= TITLE_CHANGES,
        )
        watcher.stop_collecting()
        # The title given at creation may be seen twice (read at once and
        # reported as a change) before the first frame replaces it.
        changes = list(watcher.titles)
        self.assertEqual(changes[0][1], "Wobbleton")
        while changes and changes[0][1] == "Wobbleton":
            changes.pop(0)
        self.assertGreaterEqual(len(changes), TITLE_CHANGES, watcher.titles)
        for _, title, _ in changes:
            self.assertRegex(title, TITLE)
        # The first frame sets the title (the server counts the window's
        # mapping as one drawing before it), then every 20th frame.
        self.assertLessEqual(changes[0][2], 1, watcher.titles)
        self.assertEqual({b[2] - a[2] for a, b in zip(changes, changes[1:])}, {20}, watcher.titles)
        # Each title reports 20 frames over the time since the one before, as
        # a whole number of frames per second cut down: the true interval lies
        # between 20 / (rate + 1) and 20 / rate. Summed over the run, the time
        # between the first and the last change lies between the sums, give or
        # take how late the server saw the first and the last title.
        measured = changes[1:]  # the first covers start-up
        spent = measured[-1][0] - changes[0][0]
        rates = [int(TITLE.match(t).group(1)) for _, t, _ in measured]
        shortest = sum(20000.0 / (rate + 1) for rate in rates)
        longest = sum(20000.0 / rate for rate in rates)
        late = 250.0  # ms
        self.assertTrue(0.95 * shortest - late <= spent <= 1.05 * longest + late, (spent, rates, watcher.titles))

        # Moving the window counts as drawing for the server: only now.
        self.show()
        self.assertEqual(self.s.geometry()[2:], (1024, 768))
        self.s.wait_for_console(b"ok")
        image = self.s.screenshot("start")
        for corner in [(0, 0), (1023, 0), (40, 40), (983, 40)]:
            self.assertTrue(is_clear_colour(image.at(*corner)), (corner, image.at(*corner)))
        self.assertGreater(image.count(is_body, step=2), 8000)  # the dark-red balloon fills the middle
        self.assertGreater(floor_texture_spread(image), 20.0)  # tiles and their joints
        left, right = edges(image)
        self.assertEqual(left, right)
        self.assertEqual(left, horizon(image, LEFT))  # the floor meets the sky there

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
        row = floor_edge(self.first_frame, LEFT)

        # t hides the body and shows it again.
        hidden = self.sync()
        self.assertGreater(floor_texture_spread(hidden), 20.0)
        self.show_body()

        # g drops a new blue ball. With the body hidden every ball is in
        # sight: the one ball of the start never shows as two, after g two
        # separate balls show while the new one falls from above the view
        # and again when the two bounce apart.
        self.sync()
        for _ in range(4):
            self.assertLessEqual(len(s.screenshot("one-ball", keep=False).blobs(is_ball)), 1)
        s.key("g")
        s.wait_until("g-second-ball", lambda im: len(im.blobs(is_ball)) >= 2)
        self.show_body()

        # Camera keys: the far edge of the floor shows where the eye is.
        cases = [
            ("k", 25, lambda l, r: l > row + 40 and l == r),  # farther: the edge drops towards the middle
            ("i", 25, lambda l, r: l == row and r == row),
            ("u", 10, lambda l, r: l < row - 30 and l == r),  # higher: the edge rises
            ("h", 10, lambda l, r: l == row and r == row),
            ("l", 3, lambda l, r: abs(l - r) > 10),  # turned: the edge tilts
            ("j", 3, lambda l, r: abs(l - r) <= 1),
        ]
        # Each case ends where only all its presses lead (back at the start,
        # or level again), so the next case starts from there.
        for key, times, expect in cases:
            s.key(*[key] * times)
            s.wait_until("camera-%s" % key, lambda im: expect(*edges(im)), describe=lambda im: str(edges(im)))

        # Upper-case letters do nothing: the view stays, the body stays, Q
        # does not quit.
        s.key("K", "K", "K", "U", "U", "L", "L", "T", "Q")
        self.assertEqual(edges(self.sync()), (row, row))
        after = self.show_body()
        self.assertIsNone(s.program.poll())

        # a lets the air out: the body sags and covers much less of the picture.
        full = after.count(is_body, step=2)
        s.key("a")
        s.wait_until("deflated", lambda im: im.count(is_body, step=2) < 0.75 * full)

        self.quit()
        self.assertTrue(s.stdout().endswith(b"ok"))  # the keys print nothing

    def assert_stands_still(self, label):
        """Once the input so far is handled, the scene stands still: the
        picture then and one 20 frames later show it at the same angle."""
        still = self.sync()
        self.s.wait_frames(20)
        later = self.s.screenshot(label)
        self.assertEqual(edges(still), edges(later))
        self.assertLess(floor_moved(still, later), 0.01)
        self.show_body()
        return later

    def test_left_drag_turns_the_scene(self):
        self.start()
        s = self.s
        s.wait_for_console(b"ok")
        row = floor_edge(self.first_frame, LEFT)
        self.assertEqual(floor_edge(self.first_frame, RIGHT), row)

        # A drag to the right turns the front of the scene to the right: the
        # floor's right far corner recedes, the left one comes nearer.
        s.drag(512, 600, 700, 600)
        s.wait_until("dragged-right", lambda im: floor_edge(im, LEFT) > floor_edge(im, RIGHT) + 4)
        # Released, the scene stands still: no coasting.
        still = self.assert_stands_still("released")

        # Held still after a movement, the button keeps the scene turning,
        # one step per frame.
        s.drag(512, 600, 540, 600, steps=1, release=False)
        try:
            first = s.wait_until("holding", lambda im: floor_moved(im, still) > 0.05)
            s.wait_until("holding-later", lambda im: floor_moved(im, first) > 0.2)
        finally:
            s.release()
        self.assert_stands_still("released-after-hold")
        self.quit()

    def wait_for_drawing(self, label, switched_on):
        """Waits until each display switch shows as on when named in
        `switched_on`, as off otherwise."""

        def measures(image):
            return [(key, what, measure(image), on, off) for key, what, measure, on, off in DISPLAY_KEYS]

        def matches(image):
            return all((on if key in switched_on else off)(value) for key, _, value, on, off in measures(image))

        def describe(image):
            return ", ".join("%s %s" % (what, value) for _, what, value, _, _ in measures(image))

        self.s.wait_until(label, matches, describe=describe)

    def test_display_keys_change_the_drawing(self):
        # s: smooth or flat shading; m: the spring lines; n: the node cubes.
        # Each key turns its switch on and, pressed again, off; one switch
        # never changes another.
        self.start()
        s = self.s
        s.wait_for_console(b"ok")
        self.wait_for_drawing("smooth", "")
        for key, what, _, _, _ in DISPLAY_KEYS:
            s.key(key)
            self.wait_for_drawing(what.replace(" ", "-"), key)
            s.key(key)
            self.wait_for_drawing(what.replace(" ", "-") + "-off", "")
        s.key("s", "m", "n")
        self.wait_for_drawing("all-on", "smn")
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
        image = s.wait_until("ball-on-bare-floor", lambda im: im.count(is_ball, step=2) > 500)
        self.assertEqual(image.count(is_body, step=2), 0)
        self.assertLess(floor_texture_spread(image), 5.0)
        # The kicks address nodes that this scene does not have: nothing
        # happens, and the program runs on, frame after frame, with its
        # frame-rate title.
        s.key("e", "r", "e", "r")
        s.wait_frames(40)
        self.assertIsNone(s.program.poll())
        self.assertRegex(s.title(), TITLE)
        self.quit()
        self.assertEqual(
            s.stdout(),
            session.key_list_bytes(10) + b"Loading mesh file: balloon.mesh" + b"ERROR: gfxu_read_texmap: bad fileopen\n",
        )
        self.assertEqual(s.stderr(), b" opening failed!\n")

    def test_a_body_that_blows_up_is_reported_once_and_the_program_runs_on(self):
        # Far too much gas: the numbers are lost within the first steps.
        with open(os.path.join(session.ASSETS, "balloon.mesh"), "rb") as f:
            mesh = f.read()
        self.start(texts={"balloon.mesh": re.sub(rb"^GAS \S+", b"GAS 1e30", mesh)})
        s = self.s
        s.wait_for_error_console(b"the body became non-finite at step ")
        # Many frames later, each with its step, the line still stands once
        # and the window still answers: g drops a ball, q quits.
        s.wait_frames(60)
        s.key("g")
        self.quit()
        self.assertRegex(s.stderr(), rb"^the body became non-finite at step \d+\n$")


if __name__ == "__main__":
    unittest.main()
