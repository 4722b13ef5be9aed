"""Frames per second of wobble view with its panel shown, at 1024x768 in a
private Xvfb (Mesa's llvmpipe), for the shipped balloon and a balloon of
40,962 nodes (the step benchmark's). Frames are counted from the X server's damage events (one per
frame shown), over a number of frames rather than a fixed time; the model
steps per second come from the window's title.

    python3 bench/view_fps.py BUILD_DIR [FRAMES]
"""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import session  # noqa: E402

STEP = re.compile(r"step (\d+)")


def measure(wobble, mesh, frames):
    s = session.Session("view-fps")
    try:
        s.start_x()
        argv = [wobble, "view", mesh, "--size", "1024x768"]
        # Mesa's software drivers wait for a 60 Hz "vertical blank" on swap
        # unless told not to: the figures show what the frame costs.
        s.start_program("view", files=[], argv=argv, env=s.env(vblank_mode="0"))
        s.wait_for_window()
        # Past the start (the first frames compile shaders and fill buffers).
        session.wait_for("steps", lambda: int((STEP.search(s.title() or "") or [0, "0"])[1]) >= 30)
        start_step = int(STEP.search(s.title()).group(1))
        start = time.monotonic()
        s.wait_frames(frames)
        seconds = time.monotonic() - start
        steps = int(STEP.search(s.title()).group(1)) - start_step
        s.key("q")
        s.wait_for_exit()
        return frames / seconds, steps / seconds
    finally:
        s.stop()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    wobble = os.path.join(build, "tools", "wobble")
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    work = tempfile.mkdtemp(prefix="wobble-view-fps-")
    # The step benchmark's 41k-node balloon: at the shipped size its nodes
    # are too light for the time step, so it is six times larger, with the
    # gas grown with its surface (bench/BenchScenes.cpp).
    big = os.path.join(work, "balloon-40962.mesh")
    subprocess.run([wobble, "mesh", "generate", "balloon", "--level", "6", "--size", "6", "--gas", "288", "-o", big],
                   check=True, capture_output=True)
    print("| body | nodes | frames per second | model steps per second |")
    print("|---|---:|---:|---:|")
    for name, mesh, nodes in [("shipped balloon", os.path.join(root, "assets", "balloon.mesh"), 162),
                              ("balloon level 6, size 6", big, 40962)]:
        fps, steps = measure(wobble, mesh, frames)
        print("| %s | %d | %.0f | %.0f |" % (name, nodes, fps, steps))
    os.remove(big)
    os.rmdir(work)


if __name__ == "__main__":
    main()
