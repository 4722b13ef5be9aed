"""Waits until the program that owns a window has shown COUNT more frames
(the X server's damage events on the window, see tests/e2e/xlib.py): by
then it has handled every input sent before this started.

    python3 wait_frames.py WINDOW COUNT [TIMEOUT_SECONDS]

Uses $DISPLAY. Exits 1, saying so, when the frames do not come in time."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import xlib  # noqa: E402

window, count = int(sys.argv[1], 0), int(sys.argv[2])
timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 300.0
counter = xlib.FrameCounter(os.environ["DISPLAY"], window)
try:
    counter.wait(count, timeout)
except TimeoutError as e:
    print("wait_frames: %s" % e, file=sys.stderr)
    sys.exit(1)
finally:
    counter.close()
