"""A world of a scene file run from Python ends in the state `wobble run
--scene` writes, byte for byte, and its trace's columns are the ones
`--trace` writes; snapshots, copies and pickles step on to the same bits;
states given from arrays are checked; the guard's verdict raises."""
import copy
import csv
import io
import pathlib
import pickle
import tomllib

import numpy as np
import pytest

import wobbleton
from conftest import SOURCE, wobble

SCENES = pathlib.Path(SOURCE) / "assets" / "scenes"
# Two free balloons thrown at each other; a jelly on a tilted box.
TWO_BODIES = SCENES / "two-balloons.toml"
OBSTACLE = SCENES / "ramp-slide.toml"


def wobble_run(tmp_path, scene, steps, events):
    """The state text and the trace rows (dicts of text) `wobble run --scene` gives."""
    path = tmp_path / "run.events"
    path.write_text(events)
    result = wobble("run", "--scene", str(scene), "--steps", str(steps), "--state", "-", "--events", str(path),
                    "--trace", str(tmp_path / "trace.csv"))
    assert result.returncode == 0, result.stderr
    return result.stdout, list(csv.DictReader(io.StringIO((tmp_path / "trace.csv").read_text())))


@pytest.mark.parametrize("scene, steps", [(TWO_BODIES, 300), (OBSTACLE, 200)], ids=["two bodies", "obstacle"])
def test_a_world_ends_in_wobble_runs_state_and_trace(tmp_path, scene, steps):
    state, rows = wobble_run(tmp_path, scene, steps, "40 g\n120 set gravity 0.4\n")
    world = wobbleton.World.from_scene(scene)
    world.step(40)
    world.key("g")
    recorded = world.run(80, columns=["step", "total_energy"])
    world.set("gravity", 0.4)
    rest = world.run(steps - 120, columns=list(rows[0].keys()))
    assert world.state_text() == state
    # Every column of every recorded step, as the trace writes it.
    for i, step in enumerate(rest["step"]):
        row = rows[step - 1]
        for name, values in rest.items():
            written = "%d" % values[i] if values.dtype.kind == "i" or name in ("balls", "torn_bodies") else \
                "%.9g" % values[i]
            assert written == row[name], (step, name)
    assert ["%.9g" % v for v in recorded["total_energy"]] == [rows[s - 1]["total_energy"] for s in recorded["step"]]
    now = world.trace()
    assert now["step"] == steps and "%.9g" % now["energy_drift"] == rows[-1]["energy_drift"]
    assert world.ledger["drift"] == now["energy_drift"]


def test_a_world_from_a_dict_of_the_files_keys_is_the_files_world():
    plan = tomllib.loads(TWO_BODIES.read_text())
    from_dict = wobbleton.World.from_scene(plan, folder=SCENES)
    from_file = wobbleton.World.from_scene(str(TWO_BODIES))
    for world in (from_dict, from_file):
        world.step(150)
    assert from_dict.state_text() == from_file.state_text()
    # NumPy's numbers stand for Python's.
    plan["world"]["gravity"] = np.float32(0.25)
    plan["body"][0]["at"] = np.array(plan["body"][0]["at"])
    again = wobbleton.World.from_scene(plan, folder=SCENES)
    again.step(150)
    assert again.state_text() == from_file.state_text()
    with pytest.raises(ValueError, match=r"unknown key 'wind' in \[world\]"):
        wobbleton.World.from_scene({"world": {"wind": 1.0}, "body": plan["body"]}, folder=SCENES)
    with pytest.raises(OSError, match=r"cannot be opened"):
        wobbleton.World.from_scene(SCENES / "missing.toml")


def test_what_a_scene_file_holds_is_readable_per_body():
    world = wobbleton.World.from_scene(OBSTACLE)
    assert [o["shape"] for o in world.obstacles] == ["box"]
    assert world.obstacles[0]["tilt"] == pytest.approx((0.0, 0.0, 20.0))
    two = wobbleton.World.from_scene(TWO_BODIES)
    assert [b["mesh"] for b in two.bodies] == ["balloon.mesh", "balloon.mesh"]
    assert [b["at"] for b in two.bodies] == [pytest.approx((-3.0, 0.2, 0.0)), pytest.approx((3.0, 0.2, 0.0))]
    assert two.friction == pytest.approx(0.3)
    assert two.camera == pytest.approx({"distance": 14.0, "height": 4.0, "angle": 0.0}) and two.settle == 0
    two.step(60)
    stacked, index = two.positions, two.body_index
    for b, body in enumerate(two.bodies):
        assert np.array_equal(two.positions_of(b), stacked[index == b])
        assert np.array_equal(two.velocities_of(b), two.velocities[index == b])
        faces = two.faces_of(b)
        assert faces.min() == 0 and faces.max() == body["node_count"] - 1 and len(faces) == body["face_count"]
    # The two balloons were thrown at each other: they close in.
    assert two.positions_of(0)[:, 0].mean() > -3.0 and two.positions_of(1)[:, 0].mean() < 3.0
    assert list(two.ball_table["id"]) == [0]
    two.key("g")
    assert list(two.ball_table["id"]) == [0, 1] and two.ball_table["position"].shape == (2, 3)
    with pytest.raises(ValueError, match=r"^no body 2: the world has 2"):
        two.positions_of(2)


def test_a_snapshot_a_copy_and_a_pickle_step_on_to_the_same_bits(tmp_path):
    straight, _ = wobble_run(tmp_path, TWO_BODIES, 260, "30 g\n")
    world = wobbleton.World.from_scene(TWO_BODIES)
    world.step(30)
    world.key("g")
    world.step(70)
    kept = world.snapshot()
    ledger = world.ledger
    world.set("stiffness-scale", 3.0)
    world.step(50)
    world.restore(kept)
    assert world.steps == 100 and world.ledger == ledger
    copied, pickled = copy.deepcopy(world), pickle.loads(pickle.dumps(world))
    for w in (world, copied, pickled):
        w.step(160)
        assert w.state_text() == straight
        assert w.ledger == world.ledger
    # A world whose material changed since it was made keeps it in a copy;
    # a pickle, made again from the scene file, cannot hold it.
    world.set_material("drag", 0.1)
    world.step(10)
    copied = copy.deepcopy(world)
    world.step(40)
    copied.step(40)
    assert copied.state_text() == world.state_text()
    with pytest.raises(ValueError, match=r"^pickle: the world's material was changed"):
        pickle.dumps(world)
    # A scene of one body, its material changed, is copied with it.
    scene = wobbleton.Scene.from_mesh(SCENES / "balloon.mesh")
    scene.set_material("drag", 0.1)
    scene.key("g")
    scene.step(20)
    again = pickle.loads(pickle.dumps(scene))
    scene.step(200)
    again.step(200)
    assert again.state_text() == scene.state_text()


def test_a_restored_snapshot_is_the_playgrounds_rewind_to_the_bit(tmp_path):
    # wobble run plays a record that went back in time as the playground did.
    rewound, _ = wobble_run(tmp_path, TWO_BODIES, 200,
                            "0 g\n100 set stiffness-scale 3\n130 e\n150 rewind 100\n60 a\n200 end\n")
    world = wobbleton.World.from_scene(TWO_BODIES)
    world.key("g")
    world.step(50)
    kept = world.snapshot()
    world.step(50)
    world.set("stiffness-scale", 3.0)
    world.step(30)
    world.key("e")
    world.step(20)
    world.restore(kept)
    assert world.steps == 50
    world.step(10)
    world.key("a")
    world.step(140)
    assert world.state_text() == rewound


def test_positions_and_velocities_given_are_checked_then_taken():
    world = wobbleton.World.from_scene(TWO_BODIES)
    n = world.node_count
    good = world.positions + np.float32([0.0, 0.5, 0.0])
    bad = {
        "a row short": (good[:-1], r"expected an array of shape \(%d, 3\), got shape \(%d, 3\)" % (n, n - 1)),
        "two columns": (good[:, :2], r"got shape \(%d, 2\)" % n),
        "whole numbers": (good.astype(np.int64), r"expected floats, got dtype int64"),
        "a NaN": (np.where(np.arange(n)[:, None] == 7, np.nan, good), r"row 7 is not finite"),
        "past float32": (good.astype(np.float64) * np.where(np.arange(n)[:, None] == 3, 1e300, 1.0),
                         r"row 3 is not finite"),
    }
    before = world.state_text()
    for name, (given, message) in bad.items():
        with pytest.raises(ValueError, match=message):
            world.positions = given
        assert world.state_text() == before, name
    world.positions = good
    world.velocities = np.zeros((n, 3))
    assert np.array_equal(world.positions, good)
    assert not world.velocities.any()
    # Lifted half a unit and at rest, each balloon falls.
    world.step(5)
    for b in range(2):
        assert world.velocities_of(b)[:, 1].mean() < 0
    for name, value in (("time-step", 0.0), ("substeps", 2.5), ("gas", float("nan")), ("drag", -1.0)):
        with pytest.raises(ValueError):
            world.set(name, value)


def test_the_guards_verdict_raises_blowup_or_is_flagged():
    world = wobbleton.World.from_scene(TWO_BODIES)
    world.set("time-step", 0.5)
    with pytest.raises(wobbleton.BlowUp, match=r"at step (\d+).*Lower the time step or the stiffness scale") as caught:
        world.step(1000)
    assert isinstance(caught.value, FloatingPointError)
    assert caught.value.step == world.steps < 1000
    # It stays stopped until it is reset or restored.
    with pytest.raises(wobbleton.BlowUp):
        world.step()
    assert world.steps == caught.value.step
    flagged = wobbleton.World.from_scene(TWO_BODIES, on_fault="flag")
    flagged.set("time-step", 0.5)
    assert flagged.step(1000) is False
    assert flagged.steps == world.steps and flagged.fault == str(caught.value)
    flagged.reset()
    assert flagged.fault is None and flagged.step(10) is True


def test_a_world_without_the_ledger_steps_to_the_same_bits():
    counted = wobbleton.World.from_scene(TWO_BODIES)
    plain = wobbleton.World.from_scene(TWO_BODIES, ledger=False)
    for world in (counted, plain):
        world.key("g")
        world.step(150)
    assert plain.state_text() == counted.state_text()
    assert counted.ledger["started"] and counted.ledger["start"] > 0
    # Asked for now, the plain world's ledger counts from the next step.
    assert not plain.ledger["started"]
    plain.step()
    assert plain.ledger["started"]


def test_a_recorded_run_stops_where_the_guard_stops_the_world():
    world = wobbleton.World.from_scene(TWO_BODIES, on_fault="flag")
    world.set("time-step", 0.5)
    world.set("stiffness-scale", 10.0)
    record = world.run(100, columns=["step", "volume"])
    assert world.fault and list(record["step"]) == list(range(1, world.steps + 1))
    # Stopped, it takes no more steps and records none.
    assert len(world.run(10, columns=["step"])["step"]) == 0
    world.on_fault = "raise"
    with pytest.raises(wobbleton.BlowUp):
        world.run(10, columns=["step"])


def test_balls_keep_their_ids_through_steps_snapshots_copies_and_pickles():
    world = wobbleton.World.from_scene({"body": [{"mesh": "balloon.mesh"}],
                                        "ball": [{"at": [x, 6.0, 0.0]} for x in (-2.0, 0.0, 2.0)]}, folder=SCENES)
    assert list(world.ball_ids) == [0, 1, 2]
    assert np.array_equal(world.ball_ids, world.ball_table["id"]) and world.ball_ids.dtype == np.int32
    world.drop_ball((1000.0, 5.0, 0.0))  # far beyond the scene: it leaves at the next step
    world.key("g")
    assert list(world.ball_ids) == [0, 1, 2, 3, 4]
    last = world.ball_table["position"][4]
    world.step(1)
    # The ball that left gave its row to the last one, not its number.
    assert list(world.ball_ids) == [0, 1, 2, 4]
    # It falls straight down: its place across is the last ball's.
    assert world.ball_table["position"][3][[0, 2]] == pytest.approx(last[[0, 2]])
    world.key("g")
    ids = list(world.ball_ids)
    assert ids == [0, 1, 2, 4, 5]
    kept = world.snapshot()
    world.step(30)
    world.key("g")
    world.restore(kept)
    assert list(world.ball_ids) == ids
    for other in (copy.deepcopy(world), pickle.loads(pickle.dumps(world))):
        assert list(other.ball_ids) == ids
        other.step(30)
    world.step(30)
    assert list(world.ball_ids) == list(other.ball_ids)
    world.reset()
    assert list(world.ball_ids) == [0, 1, 2]


@pytest.mark.parametrize("variant, ids", [("jellona", [0, 1]), ("mesh", [0])])
def test_a_scenes_own_ball_is_number_0(variant, ids):
    scene = wobbleton.Scene(wobbleton.Body.shape("balloon"), variant)
    assert list(scene.ball_ids) == [0]
    scene.key("g")
    assert list(scene.ball_ids) == ids
