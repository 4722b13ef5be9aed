"""A private X server and one program under test, driven the way a user
drives it: real key presses and mouse drags (xdotool), screenshots
(ImageMagick's import), the window's size and title (xwininfo, xprop).

A test never waits for a fixed time: it waits for what it checks (a
picture, a title, the console, the process ending). To check that some
input changed nothing, it presses t after it and waits for the picture
without the body (ProgramTest.sync): the program handles input in order, so
by then it has handled all of it. Frames alone do not tell: the X server
may still be showing frames the program drew before it read the input.
Counting frames (xlib.FrameCounter) says that the program runs on, and how
far a scene has moved on. The deadlines only bound a test that fails; they
are long, since a loaded machine with a sanitizer build draws a few frames
a second.

Every process started here is stopped by its pid, also when a test fails."""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import struct
import time
import unittest
import zlib

import xlib

ROOT = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("WOBBLE_SOURCE_DIR", os.path.normpath(os.path.join(ROOT, "..", "..")))
ASSETS = os.path.join(SOURCE_DIR, "assets")
ARTIFACTS = os.environ.get("WOBBLE_E2E_ARTIFACTS", os.path.join(tempfile.gettempdir(), "wobble-e2e-artifacts"))

# How long a test waits for a state before it fails. Only a failing test
# waits this long.
DEADLINE = 90.0

# The program's files, relative to its working directory.
ASSET_FILES = {
    "jellona": ["balloon.mesh", "rw.ppm"],
    "jellona_mesh": ["meshes/mesh6.txt"],
}

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # A test killed by CTest's timeout leaves no X server or program behind.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def stop_process(process, timeout=5.0):
    """Ends `process` (a Popen) by its pid: SIGTERM, then SIGKILL."""
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def program_path(name):
    return os.environ["WOBBLE_" + name.upper()]


def prepare_workdir(test_name, files):
    """A fresh working directory holding the asset `files` (paths relative
    to assets/)."""
    work = tempfile.mkdtemp(prefix="wobble-e2e-%s-" % test_name)
    for f in files:
        target = os.path.join(work, f)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(ASSETS, f), target)
    return work


class Image:
    """An RGB picture read from a PPM."""

    def __init__(self, data):
        fields = []
        pos = 0
        while len(fields) < 4:  # magic, width, height, maximum value
            while data[pos : pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos : pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1 : pos + 1 + self.width * self.height * 3]

    def save_png(self, path):
        """Writes the picture as a PNG (fast compression: these are records
        of a run, not deliverables)."""
        stride = self.width * 3
        raw = b"".join(b"\0" + self.pixels[y * stride : (y + 1) * stride] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 1)))
            f.write(chunk(b"IEND", b""))

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])

    def region(self, x0, y0, x1, y1, step=1):
        """The pixels of the rectangle [x0, x1) x [y0, y1)."""
        for y in range(y0, y1, step):
            row = self.pixels[(y * self.width + x0) * 3 : (y * self.width + x1) * 3]
            for i in range(0, len(row), 3 * step):
                yield row[i], row[i + 1], row[i + 2]

    def count(self, predicate, box=None, step=1):
        box = box or (0, 0, self.width, self.height)
        return sum(1 for p in self.region(*box, step=step) if predicate(p))

    def bounds(self, predicate, step=2):
        """(x0, y0, x1, y1) of the pixels that satisfy `predicate`, or None."""
        xs, ys = [], []
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                if predicate(self.at(x, y)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)

    def blobs(self, predicate, step=2, min_size=20):
        """Sizes (in samples of a grid of `step` pixels) of the connected
        patches of pixels that satisfy `predicate`, largest first."""
        w, h = (self.width + step - 1) // step, (self.height + step - 1) // step
        hit = [predicate(self.at(x * step, y * step)) for y in range(h) for x in range(w)]
        seen = [False] * len(hit)
        sizes = []
        for start in range(len(hit)):
            if not hit[start] or seen[start]:
                continue
            seen[start] = True
            stack, size = [start], 0
            while stack:
                i = stack.pop()
                size += 1
                x, y = i % w, i // w
                for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                    j = ny * w + nx
                    if 0 <= nx < w and 0 <= ny < h and hit[j] and not seen[j]:
                        seen[j] = True
                        stack.append(j)
            if size >= min_size:
                sizes.append(size)
        return sorted(sizes, reverse=True)

    def difference(self, other, box, where=None):
        """Share of the pixels in `box` that differ clearly between the two;
        with `where`, only of the pixels that satisfy it in both."""
        pairs = zip(self.region(*box, step=2), other.region(*box, step=2))
        if where:
            pairs = [(p, q) for p, q in pairs if where(p) and where(q)]
        else:
            pairs = list(pairs)
        changed = sum(1 for p, q in pairs if max(abs(p[i] - q[i]) for i in range(3)) > 24)
        return changed / max(1, len(pairs))


# The key list as a UTF-8 console shows it; jellona_mesh prints the first seven lines.
KEY_LIST = [
    "i,k  Distanz",
    "j,l  Winkel",
    "h,u  H\u00f6he",
    "m    Mesh zeichnen",
    "t    Dreiecke zeichnen",
    "n    Nodes zeichnen",
    "s    gegl\u00e4ttete Oberfl\u00e4che",
    "a    aufblasen",
    "g    neue Kugel",
    "e,r  stoeren",
]


def key_list_bytes(lines):
    return "".join(line + "\n" for line in KEY_LIST[:lines]).encode("utf-8")


def loader_bytes(mesh_name):
    """What the loader prints for one of our asset meshes."""
    return ("Loading mesh file: %s opened...\nGAS\nNODES\nSPRINGS\nTRIANGLES\nLISTS\n" % mesh_name).encode()


def horizon(image, x, is_ground=None):
    """The first row from the top of column x that shows the ground
    (`is_ground`; by default anything but the clear colour): where the far
    edge of the floor meets the background."""
    is_ground = is_ground or (lambda p: not is_clear_colour(p))
    for y in range(image.height):
        if is_ground(image.at(x, y)):
            return y
    return image.height


# What the scene's colours look like once lit.
def is_clear_colour(p):
    # glClearColor(0.1, 0.1, 0.4): 25.5 rounds either way.
    return abs(p[0] - 26) <= 2 and abs(p[1] - 26) <= 2 and abs(p[2] - 102) <= 2


def is_body(p):
    # Dark red (0.6, 0.1, 0.1), lit: red far above green and blue.
    r, g, b = p
    return r >= 60 and r > 2.5 * g and r > 2.5 * b


def is_ball(p):
    # Blue (0.3, 0.3, 1.0), lit: brighter than the dark-blue background.
    r, g, b = p
    return b >= 140 and b > r + 60 and b > g + 60


def is_floor_tile(p):
    # The floor image's tans and brown joints, lit: warm, red over green over
    # blue. Not the balls' blue or their white glints, not the body's red.
    r, g, b = p
    return r >= b + 10 and g >= b + 5


def is_white(p):
    r, g, b = p
    return min(p) >= 150 and max(p) - min(p) <= 20


def is_black(p):
    return max(p) <= 8


def wait_for(description, predicate, timeout=DEADLINE):
    """Polls `predicate()` until it holds; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for: " + description)
        time.sleep(0.05)


class Session:
    """Xvfb plus one program in a working directory."""

    def __init__(self, test_name):
        self.test_name = test_name
        self.xvfb = None
        self.program = None
        self.display = None
        self.window = None
        self.work = None
        self.frame_counter = None
        self.shots = 0
        os.makedirs(ARTIFACTS, exist_ok=True)
        for old in os.listdir(ARTIFACTS):
            if old.startswith(test_name + "-"):
                os.remove(os.path.join(ARTIFACTS, old))

    # --- the X server ---------------------------------------------------
    def start_x(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent,
        )
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not report its display")
                number += chunk
        self.display = ":" + number.decode().strip()
        return self.display

    def env(self, **extra):
        env = dict(os.environ)
        env.update({"DISPLAY": self.display, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        env.update(extra)
        return env

    def x(self, *args, timeout=DEADLINE, check=True):
        """Runs an X client tool (xdotool, xwininfo, xprop, import, ...)."""
        result = subprocess.run(list(args), env=self.env(), capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    # --- the program ----------------------------------------------------
    def start_program(self, name, files=None, env=None, argv=None, texts=None):
        """Starts program `name` in a fresh working directory holding its
        asset files (or `files`), with `texts` (file name: bytes) written
        over them; its console goes to two files."""
        self.work = prepare_workdir(self.test_name, ASSET_FILES[name] if files is None else files)
        for file_name, data in (texts or {}).items():
            with open(os.path.join(self.work, file_name), "wb") as f:
                f.write(data)
        self.stdout_path = os.path.join(self.work, "stdout.bin")
        self.stderr_path = os.path.join(self.work, "stderr.bin")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.program = subprocess.Popen(
                argv or [program_path(name)],
                cwd=self.work,
                env=env or self.env(),
                stdout=out,
                stderr=err,
                stdin=subprocess.DEVNULL,
                preexec_fn=_die_with_parent,
            )
        return self.program

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def wait_for_window(self, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.program.poll() is not None:
                raise RuntimeError("the program ended with status %s" % self.program.returncode)
            found = self.x("xdotool", "search", "--name", "^Wobbleton", check=False).split()
            if found and "IsViewable" in self.x("xwininfo", "-id", found[0], check=False):
                self.window = found[0]
                self.frame_counter = xlib.FrameCounter(self.display, int(self.window))
                return self.window
            time.sleep(0.05)
        raise TimeoutError("no Wobbleton window appeared")

    def wait_frames(self, count, timeout=DEADLINE):
        """Waits until the program has shown `count` more frames; returns the
        number of frames it has shown since its window was found."""
        return self.frame_counter.wait(count, timeout)

    def frames(self):
        """Frames shown since the window was found."""
        return self.frame_counter.count()

    def place_window(self):
        """Moves the window to the screen's corner, as a window manager
        would place it, so that screenshots hold all of it."""
        self.x("xdotool", "windowmove", self.window, "0", "0")
        deadline = time.monotonic() + DEADLINE
        while self.geometry()[:2] != (0, 0):
            if time.monotonic() > deadline:
                raise TimeoutError("the window did not move")
            time.sleep(0.05)

    def wait_for_console(self, text, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while text not in self.stdout():
            if time.monotonic() > deadline:
                raise TimeoutError("the console never showed %r" % text)
            time.sleep(0.05)

    def wait_for_error_console(self, text, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while text not in self.stderr():
            if time.monotonic() > deadline:
                raise TimeoutError("the error console never showed %r" % text)
            time.sleep(0.05)

    def wait_for_exit(self, timeout=DEADLINE):
        return self.program.wait(timeout)

    def stop(self):
        if self.frame_counter:
            self.frame_counter.close()
            self.frame_counter = None
        stop_process(self.program)
        stop_process(self.xvfb)
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)

    # --- looking at the window ------------------------------------------
    def geometry(self):
        """(x, y, width, height) of the window."""
        info = self.x("xwininfo", "-id", self.window)

        def field(label):
            return int(re.search(label + r":\s+(-?\d+)", info).group(1))

        return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")

    def title(self):
        out = self.x("xprop", "-id", self.window, "WM_NAME")
        match = re.search(r'= "(.*)"', out)
        return match.group(1) if match else None

    def screenshot(self, label, keep=True):
        """The window's picture; with `keep` also saved as a PNG among the
        artifacts."""
        result = subprocess.run(
            ["import", "-silent", "-window", self.window, "-depth", "8", "ppm:-"],
            env=self.env(),
            capture_output=True,
            timeout=DEADLINE,
        )
        if result.returncode != 0:
            raise RuntimeError("import failed: " + result.stderr.decode(errors="replace"))
        image = Image(result.stdout)
        if keep:
            self.keep(image, label)
        return image

    def keep(self, image, label):
        """Saves `image` as a PNG among the artifacts, numbered in the order taken."""
        self.shots += 1
        image.save_png(os.path.join(ARTIFACTS, "%s-%02d-%s.png" % (self.test_name, self.shots, label)))

    def wait_until(self, label, condition, timeout=DEADLINE, describe=None):
        """Takes screenshots until `condition(image)` holds; returns that
        image. On failure, `describe(image)` tells what the last one showed."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.screenshot(label, keep=False)
            if condition(image):
                self.keep(image, label)
                return image
            if time.monotonic() > deadline:
                self.keep(image, label + "-FAILED")
                shown = "; the last picture: " + describe(image) if describe else ""
                raise AssertionError("timed out waiting for: " + label + shown)

    # --- driving it -------------------------------------------------------
    def key(self, *keys):
        """Real key presses, to the window under the pointer."""
        self.x("xdotool", "mousemove", "512", "384", "key", *keys)

    def drag(self, x0, y0, x1, y1, steps=8, release=True):
        """A left-button drag from (x0, y0) to (x1, y1) in window pixels,
        moving in `steps` steps, then (with `release`) letting go."""
        args = ["xdotool", "mousemove", str(x0), str(y0), "mousedown", "1"]
        for i in range(1, steps + 1):
            args += ["mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps)]
        if release:
            args += ["mouseup", "1"]
        self.x(*args)

    def release(self):
        """Lets go of the left button."""
        self.x("xdotool", "mouseup", "1")

    def request_close(self):
        x = xlib.Display(self.display)
        try:
            x.request_close(int(self.window))
        finally:
            x.close()


class ProgramTest(unittest.TestCase):
    """One program per test, in an X server of its own. A subclass names the
    program and says how the corner of its first frame looks."""

    program = None
    body_area = None  # samples (every second pixel) of the body in sight, at least

    def first_frame_shown(self, image):
        raise NotImplementedError

    def sync(self):
        """Presses t, which hides the body, and waits for a picture without
        it: the program has then handled every input sent before, and the
        picture shows its effect. Returns that picture; show_body() brings
        the body back."""
        self.s.key("t")
        return self.s.wait_until("synced", lambda im: im.count(is_body, step=2) == 0)

    def show_body(self):
        """Presses t and waits until the body shows again; returns that picture."""
        self.s.key("t")
        return self.s.wait_until("body-back", lambda im: im.count(is_body, step=2) > self.body_area)

    def start(self, files=None, watch_titles=False, texts=None):
        self.s = Session(self.id().split(".")[-1])
        self.addCleanup(self.s.stop)
        self.s.start_x()
        watcher = None
        if watch_titles:
            watcher = xlib.TitleWatcher(self.s.display)
            self.addCleanup(watcher.close)
        self.s.start_program(self.program, files=files, texts=texts)
        if watcher:
            watcher.wait_for_window(DEADLINE)
            watcher.start_collecting()
        self.s.wait_for_window()
        if not watch_titles:
            self.show()
        return watcher

    def show(self):
        """Places the window in the screen's corner and waits for its first frame."""
        self.s.place_window()
        self.first_frame = self.s.wait_until("first-frame", self.first_frame_shown)

    def quit(self):
        self.s.key("q")
        self.assertEqual(self.s.wait_for_exit(), 0)
