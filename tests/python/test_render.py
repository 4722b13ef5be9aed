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


def turned(body):
    """The body turned about the vertical: as many triangles and springs, other node numbers."""
    c, s = np.cos(1.0), np.sin(1.0)
    turn = np.array([[c, 0, -s], [0, 1, 0], [s, 0, c]])
    return wobbleton.Body.from_arrays(body.positions.astype(np.float64) @ turn.T, body.triangles, gas=body.gas)


def alone(scene):
    """The scene's picture as the first body a context draws: a picture of
    another size makes the context again."""
    scene.render(160, 120)
    return scene.render(320, 240)


def test_the_same_state_gives_the_same_picture_whatever_is_drawn_between(balloon):
    others = [wobbleton.Scene.from_mesh(CUSHION, variant="mesh"), wobbleton.Scene(turned(balloon.body))]
    scenes = [balloon] + others
    for scene in others:
        scene.step(100)
    first = [alone(scene) for scene in scenes]
    assert not any(np.array_equal(first[0], picture) for picture in first[1:])
    for _ in range(2):
        for scene, picture in zip(scenes, first):
            assert np.array_equal(scene.render(320, 240), picture)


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


def test_the_view_may_be_given_as_eye_target_and_field_of_view(balloon):
    # The scene's camera: 300 camera units out and 200 up (35 to a model unit),
    # looking at 40 up.
    camera = balloon.render(320, 240)
    same = balloon.render(320, 240, eye=(0.0, 200 / 35, 300 / 35), target=(0.0, 40 / 35, 0.0), fov=40.0)
    assert np.mean(np.abs(same.astype(int) - camera.astype(int))) < 0.5
    share = red_share(camera)
    assert red_share(balloon.render(320, 240, fov=20.0)) > 2 * share  # a narrower view: the body larger
    assert red_share(balloon.render(320, 240, eye=(0.0, 12.0, 18.0))) < share / 2  # farther: smaller
    # From the side, the balloon is still the picture's red.
    assert red_share(balloon.render(320, 240, eye=(8.0, 2.0, 0.0), target=(0.0, 1.5, 0.0))) > 0.05
    for bad, message in ((dict(fov=0.5), r"fov: expected degrees from 1 to 170"),
                         (dict(eye=(0, 1, 2), target=(0, 1, 2)), r"the eye is at the target"),
                         (dict(eye=(0, float("nan"), 2)), r"eye: expected finite numbers")):
        with pytest.raises(ValueError, match=message):
            balloon.render(320, 240, **bad)
