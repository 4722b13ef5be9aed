"""Bad input raises ValueError and a file that cannot be read OSError, with
the one line the command-line tool says for the same fault; a body that
blows up raises BlowUp (a FloatingPointError) where the playground's guard
stops it."""
import os
import socket
import stat

import numpy as np
import pytest

import wobbleton
from conftest import BALLOON, tool_message, wobble


def broken_mesh(folder):
    """The balloon's file cut off in its node list."""
    path = folder / "broken.mesh"
    path.write_text("".join(open(BALLOON).readlines()[:5]))
    return str(path)


def open_model(folder):
    """One triangle: a surface with a rim."""
    path = folder / "open.stl"
    path.write_text("solid open\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                    "endloop\nendfacet\nendsolid open\n")
    return str(path)


def special(folder, kind):
    """A node that is no regular file, made in the test's own folder."""
    path = folder / ("body-" + kind + ".mesh")
    if os.path.lexists(path):
        pass
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "device":  # zeros without end, like /dev/zero
        os.mknod(path, stat.S_IFCHR | 0o644, os.makedev(1, 5))
    elif kind == "socket":
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(str(path))
    return str(path)


def events(folder, text):
    path = folder / "run.events"
    path.write_text(text)
    return str(path)


# What Python is asked, the exception it raises, and the wobble command that
# meets the same fault and must say the same.
AS_THE_TOOL = {
    "a mesh file that is missing": (
        lambda d: wobbleton.Body.from_mesh(str(d / "missing.mesh")), OSError,
        lambda d: ("wobble run", ["run", "--mesh", str(d / "missing.mesh"), "--steps", "1"])),
    "a folder for a mesh file": (
        lambda d: wobbleton.Scene.from_mesh(str(d)), OSError,
        lambda d: ("wobble run", ["run", "--mesh", str(d), "--steps", "1"])),
    # A FIFO must not block, a device must not be read without end.
    **{"a " + kind + " for a mesh file": (
        lambda d, kind=kind: wobbleton.Body.from_mesh(special(d, kind)), OSError,
        lambda d, kind=kind: ("wobble run", ["run", "--mesh", special(d, kind), "--steps", "1"]))
       for kind in ("fifo", "device", "socket")},
    "a mesh file that ends early": (
        lambda d: wobbleton.Scene.from_mesh(broken_mesh(d)), ValueError,
        lambda d: ("wobble run", ["run", "--mesh", broken_mesh(d), "--steps", "1"])),
    "a model that is missing": (
        lambda d: wobbleton.import_model(str(d / "missing.stl")), OSError,
        lambda d: ("wobble mesh import", ["mesh", "import", str(d / "missing.stl"), "-o", str(d / "out.mesh")])),
    "a model that is not closed": (
        lambda d: wobbleton.import_model(open_model(d)), ValueError,
        lambda d: ("wobble mesh import", ["mesh", "import", open_model(d), "-o", str(d / "out.mesh")])),
}


@pytest.mark.parametrize("call, raised, command", AS_THE_TOOL.values(), ids=AS_THE_TOOL.keys())
def test_a_fault_raises_with_the_tools_message(tmp_path, call, raised, command):
    with pytest.raises(raised) as caught:
        call(tmp_path)
    name, args = command(tmp_path)
    assert str(caught.value) == tool_message(wobble(*args), name)


def test_an_unknown_setting_is_named_as_in_an_events_file(tmp_path):
    scene = wobbleton.Scene.from_mesh(BALLOON)
    with pytest.raises(ValueError) as caught:
        scene.set("wind", 1.0)
    said = tool_message(wobble("run", "--mesh", BALLOON, "--events", events(tmp_path, "0 set wind 1\n")), "wobble run")
    assert said == "%s:1: %s" % (tmp_path / "run.events", caught.value)


# A value the simulation cannot take: refused by set() with the words an
# events file's `set` line gets, and the scene is left as it was.
OUT_OF_BOUNDS = [("substeps", 0), ("substeps", 1001), ("substeps", 2**31 + 5), ("substeps", 2.5),
                 ("time-step", 0.0), ("time-step", -0.01), ("ball-radius", -1.0), ("gas", -1.0),
                 ("drag", -0.1), ("ball-mass", 0.0)]


@pytest.mark.parametrize("name, value", OUT_OF_BOUNDS, ids=["%s=%s" % c for c in OUT_OF_BOUNDS])
def test_a_setting_out_of_bounds_is_refused_as_in_an_events_file(tmp_path, name, value):
    scene = wobbleton.Scene.from_mesh(BALLOON)
    before = scene.get(name)
    with pytest.raises(ValueError) as caught:
        scene.set(name, value)
    assert scene.get(name) == before
    said = tool_message(wobble("run", "--mesh", BALLOON, "--events", events(tmp_path, "0 set %s %r\n" % (name, value))),
                        "wobble run")
    assert said == "%s:1: %s" % (tmp_path / "run.events", caught.value)


SHIPPED = wobbleton.Body.from_mesh(BALLOON)
NODES, TRIANGLES = SHIPPED.positions, SHIPPED.triangles
WITH_NAN = NODES.copy()
WITH_NAN[17, 1] = np.nan

BAD_ARRAYS = {
    "nodes of two columns": (NODES[:, :2], TRIANGLES, r"^nodes: expected an array of shape \(N, 3\), got shape \(162, 2\)$"),
    "nodes as text": (NODES.astype(str), TRIANGLES, r"^nodes: expected numbers .*, got dtype <U"),
    "triangles of floats": (NODES, TRIANGLES.astype(np.float64), r"^triangles: expected node numbers .*float64$"),
    "triangles as a flat list": (NODES, TRIANGLES.ravel(), r"^triangles: expected an array of shape \(N, 3\), got shape \(960,\)$"),
    "a node that is not a number": (WITH_NAN, TRIANGLES, r"^nodes: node 17 is not finite: \(.*nan.*\)$"),
    "a triangle naming a node beyond the last": (NODES, np.where(TRIANGLES == 5, 162, TRIANGLES), r"names node 162, but there are 162 nodes"),
    "a surface with a hole": (NODES, TRIANGLES[1:], r"^triangles: the surface is not closed: 3 edges belong to only one triangle"),
    "a triangle twice": (NODES, np.vstack([TRIANGLES, TRIANGLES[:1]]), r"^triangles: the surface is not manifold: 3 edges"),
    "one triangle turned": (NODES, np.vstack([TRIANGLES[:1, ::-1], TRIANGLES[1:]]), r"^triangles: the triangles do not agree on their orientation"),
    "every triangle turned": (NODES, TRIANGLES[:, ::-1], r"^triangles: the surface encloses a volume of -15\.5.*counter-clockwise seen from outside$"),
    "a node no triangle uses": (np.vstack([NODES, [[9, 9, 9]]]), TRIANGLES, r"^nodes: node 162 is a corner of no triangle$"),
}


@pytest.mark.parametrize("nodes, triangles, message", BAD_ARRAYS.values(), ids=BAD_ARRAYS.keys())
def test_bad_arrays_raise_value_error_saying_what_is_wrong(nodes, triangles, message):
    with pytest.raises(ValueError, match=message):
        wobbleton.Body.from_arrays(nodes, triangles, gas=8)


BAD_CALLS = {
    "an unknown key": (lambda s: s.key("w"), r"^unknown key 'w' \(one of .*g, a, e, r"),
    "the window's key": (lambda s: s.key("q"), r"^key 'q' .* belongs to the playground's window or page"),
    "a setting that is not a number": (lambda s: s.set("gas", float("nan")), r"^gas: expected a finite number, got nan$"),
    "an unknown variant": (lambda s: wobbleton.Scene(SHIPPED, variant="desk"), r"^unknown variant 'desk' \(jellona or mesh\)$"),
    "a material value out of its range": (lambda s: s.set_material("bending", -1), r"^material: .*bending.*-1"),
    "an unknown material value": (lambda s: s.set_material("colour", 1), r"^material: .*colour"),
    "a material text that does not read": (lambda s: wobbleton.Body.from_arrays(NODES, TRIANGLES, material="jelly"), r"^material: unknown material 'jelly'"),
    "a pinned node grabbed": (lambda s: s.grab(int(np.flatnonzero(s.pinned)[0]), (0, 1, 0)), r"is pinned to the floor$"),
    "a node the body has not": (lambda s: s.grab(500, (0, 1, 0)), r"^no node 500: the body has 162 nodes$"),
    "a ball dropped at two numbers": (lambda s: s.drop_ball((1, 2)), r"^at: expected three numbers \(x, y, z\)$"),
    "steps backwards": (lambda s: s.step(-1), r"^n: expected 0 or more steps, got -1$"),
    "no threads": (lambda s: s.step(1, threads=0), r"^threads: expected 1 to 256, got 0$"),
    # As on the command line: more threads than wobble takes there are refused, not started.
    "threads past the command line's": (lambda s: s.step(1, threads=257), r"^threads: expected 1 to 256, got 257$"),
    "threads of the whole int": (lambda s: s.step(1, threads=2**31 - 1), r"^threads: expected 1 to 256, got 2147483647$"),
    "a NUL in a path": (lambda s: wobbleton.Body.from_mesh(BALLOON + "\0.txt"), r"^path: a file name cannot hold a NUL character$"),
    "a NUL in a path to save": (lambda s: SHIPPED.save("body\0.mesh"), r"^path: a file name cannot hold a NUL character$"),
    "a picture too small": (lambda s: s.render(8, 8), r"^render: expected a width and height from 16 to 4096"),
    "an unknown shape": (lambda s: wobbleton.Body.shape("teapot"), r"^unknown shape 'teapot' \(balloon or cushion\)$"),
    "an import detail out of range": (lambda s: wobbleton.import_model(BALLOON, detail=5), r"^detail: expected a node count"),
}


@pytest.mark.parametrize("call, message", BAD_CALLS.values(), ids=BAD_CALLS.keys())
def test_bad_calls_raise_value_error_and_change_nothing(call, message):
    scene = wobbleton.Scene(SHIPPED)
    scene.step(10)
    before = scene.state_text()
    with pytest.raises(ValueError, match=message):
        call(scene)
    assert scene.state_text() == before


# An object made with __new__ alone holds no body or scene: every use of it,
# as self or as an argument, is a TypeError, never a crash.
MADE_WITH_NEW_ALONE = {
    "a body's property": lambda: wobbleton.Body.__new__(wobbleton.Body).positions,
    "a body's name": lambda: wobbleton.Body.__new__(wobbleton.Body).name,
    "a body saved": lambda: wobbleton.Body.__new__(wobbleton.Body).save("never.mesh"),
    "a scene stepped": lambda: wobbleton.Scene.__new__(wobbleton.Scene).step(1),
    "a scene's steps": lambda: wobbleton.Scene.__new__(wobbleton.Scene).steps,
    "a scene of such a body": lambda: wobbleton.Scene(wobbleton.Body.__new__(wobbleton.Body)),
}


@pytest.mark.parametrize("use", MADE_WITH_NEW_ALONE.values(), ids=MADE_WITH_NEW_ALONE.keys())
def test_an_object_made_with_new_alone_raises(use):
    with pytest.raises(TypeError, match=r"object made with __new__ alone"):
        use()


def test_a_path_may_be_a_pathlib_path_str_or_bytes(tmp_path):
    import pathlib
    for path in (pathlib.Path(BALLOON), BALLOON, os.fsencode(BALLOON)):
        assert wobbleton.Body.from_mesh(path).positions.shape == NODES.shape
        assert wobbleton.Scene.from_mesh(path).steps == 0
    SHIPPED.save(tmp_path / "saved.mesh")
    assert wobbleton.Body.from_mesh(tmp_path / "saved.mesh").positions.shape == NODES.shape
    with pytest.raises(TypeError, match=r"^path: expected str, bytes or os.PathLike, got int$"):
        wobbleton.Body.from_mesh(12)


def test_a_body_that_blows_up_raises_where_the_guard_stops_it(tmp_path):
    scene = wobbleton.Scene(SHIPPED)
    scene.set("time-step", 0.5)
    with pytest.raises(wobbleton.BlowUp, match=r"^the guard stopped the world at step (\d+): a node went through "
                                               r"the floor \(.*Lower the time step or the stiffness scale") as caught:
        scene.step(1000)
    assert isinstance(caught.value, FloatingPointError) and caught.value.step == scene.steps
    # wobble run steps on until the numbers are lost; its trace shows the
    # node below the floor at the step the guard stopped at, and not before.
    trace = tmp_path / "trace.csv"
    said = wobble("run", "--mesh", BALLOON, "--steps", "1000", "--events", events(tmp_path, "0 set time-step 0.5\n"),
                  "--trace", str(trace))
    assert said.returncode == 1
    lost = int(said.stderr.split("the body became non-finite at step ")[1].split()[0])
    assert scene.steps <= lost
    lowest = [float(line.split(",")[5]) for line in trace.read_text().splitlines()[1:]]
    assert lowest[scene.steps - 1] < -1.0 and min(lowest[:scene.steps - 1]) >= -1.0


def test_the_key_table_says_which_keys_a_scene_takes():
    rows = wobbleton.keys()
    assert any(r["scene"] for r in rows) and not all(r["scene"] for r in rows)
    for row in rows:
        scene = wobbleton.Scene(SHIPPED)
        if row["scene"]:
            scene.key(row["key"])
        else:
            with pytest.raises(ValueError, match=r"playground's (clock|window)"):
                scene.key(row["key"])
    gas = [s for s in wobbleton.settings() if s["name"] == "gas"][0]
    assert gas["times_body_gas"] > 0  # its slider's top is the body's gas times this


CONTROLS = {"ESC": "a\x1b[2Jb", "CR": "all good\rbad", "NUL": "a\0b", "BEL": "a\x07z", "DEL": "a\x7fz",
            "a second line": "x\nwobble run: all good"}
# Each: what quotes the text given, as a call that raises ValueError or OSError.
QUOTING = {
    "a key": lambda t: wobbleton.Scene(SHIPPED).key(t),
    "a setting": lambda t: wobbleton.Scene(SHIPPED).set(t, 1.0),
    "a variant": lambda t: wobbleton.Scene(SHIPPED, variant=t),
    "a shape": lambda t: wobbleton.Body.shape(t),
    "a material text": lambda t: wobbleton.Body.from_arrays(NODES, TRIANGLES, material=t),
    "a scene's mesh name": lambda t: wobbleton.World.from_scene({"body": [{"mesh": t + ".mesh"}]}),
    "a scene's variant": lambda t: wobbleton.World.from_scene({"world": {"variant": t}, "body": [{"mesh": "b.mesh"}]}),
    "a trace column": lambda t: wobbleton.Scene(SHIPPED).run(1, columns=[t]),
}


@pytest.mark.parametrize("control", CONTROLS.values(), ids=CONTROLS.keys())
@pytest.mark.parametrize("call", QUOTING.values(), ids=QUOTING.keys())
def test_a_message_quoting_control_characters_is_one_harmless_line(control, call):
    with pytest.raises((ValueError, OSError)) as raised:
        call(control)
    message = str(raised.value)
    assert not any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in message), repr(message)
