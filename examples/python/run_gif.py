"""A GIF of a run: balls rain on the balloon, one every 20 steps, and the
balloon is kicked; every fifth step is drawn offscreen (no display needed)
and the pictures are put together with Pillow.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/run_gif.py [FOLDER]

Writes run.gif into FOLDER (default: the current folder). Runs as it is in
a notebook cell too.
"""
import os
import sys

from PIL import Image

import wobbleton


def output_folder():
    """The folder named on the command line, else the current one (a notebook's
    kernel has arguments of its own)."""
    if len(sys.argv) > 1 and "ipykernel" not in sys.modules:
        os.makedirs(sys.argv[1], exist_ok=True)
        return sys.argv[1]
    return "."


STEPS, EVERY = 400, 5
scene = wobbleton.Scene(wobbleton.Body.shape("balloon"))
frames = []
for step in range(STEPS):
    if step % 20 == 0:
        scene.key("g")  # a ball
    if step == 200:
        scene.key("e")  # a kick sideways
    scene.step()
    if scene.steps % EVERY == 0:
        frames.append(Image.fromarray(scene.render(320, 240)))

path = os.path.join(output_folder(), "run.gif")
# Played at 20 pictures a second.
frames[0].save(path, save_all=True, append_images=frames[1:], duration=50, loop=0)
print("wrote", path, "with", len(frames), "frames")
