"""A run driven from Python ends in the state `wobble run` writes for the
same body, variant, events and steps, byte for byte: every action of the
events file has its call, and stepping on any number of threads or scenes at
once changes no bit."""
import threading

import pytest

import wobbleton
from conftest import BALLOON, CUSHION, wobble


def play(scene, events, steps):
    """Drives `scene` as `wobble run --events` plays `events` (lines "STEP
    WHAT ..."), then steps it to `steps`."""
    done = 0
    for line in events:
        at, what, *args = line.split()
        scene.step(int(at) - done)
        done = int(at)
        if what == "grab":
            scene.grab(int(args[0]), [float(a) for a in args[1:]])
        elif what == "hold":
            scene.grab(scene.held, [float(a) for a in args])
        elif what == "release":
            scene.release()
        elif what == "set":
            scene.set(args[0], float(args[1]))
        elif what == "material":
            scene.set_material(args[0], float(args[1]))
        elif what == "drop":
            scene.drop_ball([float(a) for a in args])
        elif what == "reset":
            scene.reset()
        elif what == "variant":
            scene.variant = args[0]
        else:
            scene.key(what)
    scene.step(steps - done)


def wobble_state(tmp_path, mesh, variant, events, steps):
    events_file = tmp_path / "run.events"
    events_file.write_text("".join(line + "\n" for line in events))
    result = wobble("run", "--mesh", mesh, "--variant", variant, "--steps", str(steps), "--events",
                    str(events_file), "--state", "-")
    assert result.returncode == 0, result.stderr
    return result.stdout


RUNS = {
    "the balloon with keys": (BALLOON, "jellona", ["0 g", "50 g", "100 g", "200 e", "300 r", "400 a"], 600, None),
    "the same on two threads": (BALLOON, "jellona", ["0 g", "50 g", "100 g", "200 e", "300 r", "400 a"], 600, 2),
    # A setting in its old spelling (ballRadius) acts as in its new one.
    "the balloon with the mouse and the panel": (
        BALLOON, "jellona",
        ["10 grab 3 0.5 3.5 0.2", "40 hold 1 4 0", "80 release", "100 set gas 12", "150 drop 0.2 5 0.1",
         "200 material drag 0.1", "250 set ballRadius 0.8", "300 g", "350 reset", "380 g", "400 variant mesh",
         "450 a", "500 grab 7 0 5 0"],
        600, None),
    "the cushion with the heavy ball": (CUSHION, "mesh", ["0 a", "100 g", "200 e", "300 drop 0.5 6 0"], 600, None),
}


@pytest.mark.parametrize("mesh, variant, events, steps, threads", RUNS.values(), ids=RUNS.keys())
def test_a_python_run_ends_in_wobble_runs_state(tmp_path, mesh, variant, events, steps, threads):
    scene = wobbleton.Scene.from_mesh(mesh, variant=variant)
    if threads:
        scene.step(0, threads=threads)
    play(scene, events, steps)
    assert scene.state_text() == wobble_state(tmp_path, mesh, variant, events, steps)


def test_scenes_stepped_at_once_on_threads_end_as_stepped_alone():
    body = wobbleton.Body.from_mesh(BALLOON)
    alone = []
    for keys in ("g", "e"):
        scene = wobbleton.Scene(body)
        scene.key(keys)
        scene.step(2000)
        alone.append(scene.state_text())

    scenes = [wobbleton.Scene(body) for _ in alone]
    for scene, keys in zip(scenes, ("g", "e")):
        scene.key(keys)
    workers = [threading.Thread(target=scene.step, args=(2000,), kwargs={"threads": 2}) for scene in scenes]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert [s.state_text() for s in scenes] == alone
