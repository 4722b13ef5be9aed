"""The scene's arrays: their shapes and kinds, the same numbers as the state
`wobble run --state` writes, read-only copies that outlive their scene, the
triangles' orientation, and the figures."""
import gc

import numpy as np
import pytest

import wobbleton
from conftest import BALLOON, CUSHION


def state_of(scene):
    """The scene line and the node and ball rows of the scene's state text."""
    lines = [line.split() for line in scene.state_text().splitlines()]
    nodes = np.array([[float(v) for v in line[2:]] for line in lines if line[0] == "node"], dtype=np.float32)
    balls = np.array([[float(v) for v in line[2:]] for line in lines if line[0] == "ball"], dtype=np.float32)
    return [float(v) for v in lines[0][1:]], nodes, balls.reshape(-1, 9)


@pytest.fixture
def raining():
    """The balloon after three balls and 300 steps: some balls still on it."""
    scene = wobbleton.Scene.from_mesh(BALLOON)
    for _ in range(3):
        scene.key("g")
        scene.step(100)
    return scene


def test_the_arrays_have_their_shapes_and_kinds(raining):
    n, t, b = raining.node_count, 320, len(raining.balls)
    expected = {
        "positions": (np.float32, (n, 3)),
        "velocities": (np.float32, (n, 3)),
        "forces": (np.float32, (n, 3)),
        "pinned": (np.bool_, (n,)),
        "triangles": (np.int32, (t, 3)),
        "balls": (np.float32, (b, 4)),
    }
    for name, (dtype, shape) in expected.items():
        array = getattr(raining, name)
        assert (name, array.dtype, array.shape) == (name, dtype, shape)


def test_the_arrays_hold_the_numbers_of_the_state(raining):
    (inflate_factor, volume, ball_count), nodes, balls = state_of(raining)
    assert np.array_equal(raining.positions, nodes[:, 0:3])
    assert np.array_equal(raining.velocities, nodes[:, 3:6])
    assert np.array_equal(raining.forces, nodes[:, 6:9])
    assert len(raining.balls) == ball_count > 0
    assert np.array_equal(raining.balls[:, :3], balls[:, :3])
    assert np.all(raining.balls[:, 3] == np.float32(raining.get("ball-radius")))
    assert (raining.inflate_factor, raining.volume) == (np.float32(inflate_factor), np.float32(volume))


def test_the_heavy_ball_is_the_mesh_scenes_one_ball():
    scene = wobbleton.Scene.from_mesh(CUSHION, variant="mesh")
    scene.step(200)
    _, _, balls = state_of(scene)
    assert scene.balls.shape == (1, 4)
    assert np.array_equal(scene.balls[0, :3], balls[0, :3])
    assert scene.balls[0, 3] == 1.0


def test_the_arrays_are_read_only(raining):
    for name in ("positions", "velocities", "forces", "pinned", "triangles", "balls"):
        array = getattr(raining, name)
        with pytest.raises(ValueError):
            array[0] = 0


def test_the_arrays_are_copies_that_outlive_their_scene():
    scene = wobbleton.Scene.from_mesh(BALLOON)
    scene.step(50)
    taken = {name: getattr(scene, name) for name in ("positions", "velocities", "pinned", "triangles", "balls")}
    kept = {name: array.copy() for name, array in taken.items()}
    scene.step(50)  # a copy does not follow the scene
    for name in taken:
        assert np.array_equal(taken[name], kept[name]), name
    del scene
    gc.collect()
    # Other scenes take the memory the first one had.
    others = [wobbleton.Scene.from_mesh(BALLOON) for _ in range(4)]
    for other in others:
        other.step(20)
    for name in taken:
        assert np.array_equal(taken[name], kept[name]), name


def test_the_triangles_turn_counter_clockwise_seen_from_outside():
    for mesh, variant in ((BALLOON, "jellona"), (CUSHION, "mesh")):
        scene = wobbleton.Scene.from_mesh(mesh, variant=variant)
        scene.step(100)
        p = scene.positions.astype(np.float64)
        a, b, c = (p[scene.triangles[:, k]] for k in range(3))
        enclosed = np.einsum("ij,ij->", a, np.cross(b, c)) / 6.0
        scene.step()  # sums the volume of the positions it starts from
        assert enclosed == pytest.approx(scene.volume, rel=1e-5)


def test_the_figures():
    scene = wobbleton.Scene.from_mesh(BALLOON)
    scene.key("e")
    scene.step(30)
    masses = scene.body.masses.astype(np.float64)
    v = scene.velocities.astype(np.float64)
    assert scene.kinetic_energy == pytest.approx(0.5 * np.sum(masses * np.sum(v * v, axis=1)), rel=1e-6)
    assert scene.kinetic_energy > 0
    # The pressure is the gas's inside the body: twice the gas, twice the pressure, at the same volume.
    pressure = scene.pressure
    scene.set("gas", 2 * scene.get("gas"))
    assert scene.pressure == pytest.approx(2 * pressure, rel=1e-6)


def test_steps_count_from_the_start_or_the_last_reset():
    scene = wobbleton.Scene.from_mesh(BALLOON)
    start = scene.positions
    scene.step(5)
    scene.step(7)
    scene.key(".")
    assert scene.steps == 13
    scene.reset()
    assert scene.steps == 0
    assert np.array_equal(scene.positions, start)
