"""Takes the README's picture of the web page in headless Chromium: the
balloon with a few balls landed and the spring lines on, with the panel.

    /usr/bin/python3 tests/web/screenshot.py docs/images/web-page.png
"""

import io
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import FolderServer, build_dir, start_browser, wait_for  # noqa: E402

# Steps to let run before the picture, and when to drop the balls.
BALL_STEPS = (40, 80, 120)
PICTURE_STEP = 420
# The picture is kept this wide, so the repository stays small.
PICTURE_WIDTH = 1100


def main():
    out = sys.argv[1]
    server = FolderServer(build_dir())
    driver = start_browser()
    try:
        driver.set_window_size(1400, 1000)
        driver.get(server.url)
        wait_for("the first frame", lambda: driver.execute_script("return window.wobble.firstFrameMs"))
        for step in BALL_STEPS:
            wait_for("step %d" % step, lambda: driver.execute_script("return window.wobble.state().step") >= step)
            driver.execute_script("window.wobble.key('g')")
        driver.execute_script("window.wobble.key('m')")
        wait_for("step %d" % PICTURE_STEP,
                 lambda: driver.execute_script("return window.wobble.state().step") >= PICTURE_STEP)
        picture = Image.open(io.BytesIO(driver.get_screenshot_as_png())).convert("RGB")
        height = round(picture.height * PICTURE_WIDTH / picture.width)
        picture = picture.resize((PICTURE_WIDTH, height), Image.LANCZOS)
        picture.save(out, optimize=True)
    finally:
        driver.quit()
        server.close()


if __name__ == "__main__":
    main()
