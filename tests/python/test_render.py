"""Pictures of a scene, drawn offscreen without a display: the body's red
where the body is, what the display keys and the camera change, the same
picture for the same state however many scenes, sizes and threads draw in
between."""
import threading

import numpy as np
import pytest

import wobbleton
from conftest import BALLOON, CUSHION


def red_share(picture):
    """The share of the pixels in the body's red (a lit or shaded 0.6, 0.1, 0.1)."""
    r, g, b = (picture[..., k].astype(int) for k in range(3))
    return np.mean((r > 60) & (r > 2 * g) & (r > 2 * b))


@pytest.fixture
def balloon():
    scene = wobbleton.Scene.from_mesh(BALLOON)
    scene.step(100)
    return scene


def test_a_picture_shows_the_body_in_its_red(balloon):
    picture = balloon.render(640, 480)
    assert (picture.dtype, picture.shape) == (np.uint8, (480, 640, 3))
    assert red_share(picture) > 0.05
    balloon.key("t")  # the surface off: the springs and nodes are off too, nothing red is left
    assert red_share(balloon.render(640, 480)) < 0.001


def test_the_camera_keys_move_the_picture(balloon):
    before = red_share(balloon.render(320, 240))
    for _ in range(30):
        balloon.key("i")  # 120 of the camera's 300 units closer
    assert red_share(balloon.render(320, 240)) > 2 * before


def test_the_same_state_gives_the_same_picture_whatever_is_drawn_between(balloon):
    first = balloon.render(320, 240)
    cushion = wobbleton.Scene.from_mesh(CUSHION, variant="mesh")
    other = cushion.render(320, 240)
    assert not np.array_equal(other, first)
    assert balloon.render(200, 150).shape == (150, 200, 3)
    assert np.array_equal(balloon.render(320, 240), first)
    cushion.render(320, 240)
    assert np.array_equal(balloon.render(320, 240), first)


def test_a_picture_follows_the_steps(balloon):
    before = balloon.render(320, 240)
    balloon.key("e")
    balloon.step(20)
    assert not np.array_equal(balloon.render(320, 240), before)


def test_any_thread_may_draw(balloon):
    here = balloon.render(320, 240)
    there = []
    worker = threading.Thread(target=lambda: there.append(balloon.render(320, 240)))
    worker.start()
    worker.join()
    assert np.array_equal(there[0], here)
    assert np.array_equal(balloon.render(320, 240), here)
