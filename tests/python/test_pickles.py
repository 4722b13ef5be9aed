"""A pickled scene or world comes back only from the state pickle gave:
any change to its bytes (cut short, a flipped byte, a setting out of range,
another variant, another kind of scene) is a ValueError, never a crash or a
scene made of what the bytes happen to hold, whichever way pickle (or a
caller) reaches __setstate__."""
import copyreg
import pathlib
import pickle
import struct

import pytest

import wobbleton
from conftest import SOURCE

TWO_BODIES = pathlib.Path(SOURCE) / "assets" / "scenes" / "two-balloons.toml"


class Forged:
    """Pickles as `cls` with `state`, as pickle writes a scene of its own."""

    def __init__(self, cls, state):
        self.cls, self.state = cls, state

    @property
    def __class__(self):  # what pickle writes the object as
        return self.cls

    def __reduce__(self):
        return copyreg.__newobj__, (self.cls,), self.state


def a_scene():
    scene = wobbleton.Scene(wobbleton.Body.shape("balloon"))
    scene.key("g")
    scene.step(20)
    return scene


def a_world():
    world = wobbleton.World.from_scene(TWO_BODIES)
    world.step(5)
    return world


def with_bytes(state, change):
    """The state with its bytes changed by change(bytearray)."""
    data = bytearray(state[1])
    change(data)
    return (state[0], bytes(data), *state[2:])


def tuning_at(state):
    """Where the tuning starts in the bytes: after the magic and the variant's name."""
    (length,) = struct.unpack_from("<Q", state[1], 4)
    return 4 + 8 + length


def set_float(offset, value):
    return lambda data: struct.pack_into("<f", data, offset, value)


def other_variant(state):
    """The bytes naming the other variant, its length too."""
    data = state[1]
    (length,) = struct.unpack_from("<Q", data, 4)
    name = data[12:12 + length]
    other = b"mesh" if name == b"jellona" else b"jellona"
    return (state[0], data[:4] + struct.pack("<Q", len(other)) + other + data[12 + length:], *state[2:])


def flipped(at):
    def change(data):
        data[at] ^= 0xFF
    return change


# Each: (what, make the tampered state from the true one).
TAMPERINGS = [
    ("cut to half", lambda s: with_bytes(s, lambda d: d.__delitem__(slice(len(d) // 2, None)))),
    ("one byte short", lambda s: with_bytes(s, lambda d: d.__delitem__(slice(-1, None)))),
    ("one byte more", lambda s: with_bytes(s, lambda d: d.append(0))),
    ("no bytes", lambda s: (s[0], b"", *s[2:])),
    ("a flipped byte in the header", lambda s: with_bytes(s, flipped(0))),
    ("a flipped byte in the variant's length", lambda s: with_bytes(s, flipped(11))),
    ("an unknown variant", lambda s: with_bytes(s, flipped(13))),
    ("the other variant", other_variant),
    ("time step NaN", lambda s: with_bytes(s, set_float(tuning_at(s), float("nan")))),
    ("time step negative", lambda s: with_bytes(s, set_float(tuning_at(s), -0.05))),
    ("substeps 0", lambda s: with_bytes(s, lambda d: struct.pack_into("<i", d, tuning_at(s) + 4, 0))),
    ("substeps a billion", lambda s: with_bytes(s, lambda d: struct.pack_into("<i", d, tuning_at(s) + 4, 10**9))),
    ("stiffness scale infinite", lambda s: with_bytes(s, set_float(tuning_at(s) + 20, float("inf")))),
    ("a flag neither true nor false", lambda s: with_bytes(s, lambda d: d.__setitem__(tuning_at(s) + 32, 7))),
    ("not a tuple", lambda s: list(s)),
    ("a part missing", lambda s: s[:3]),
    ("text for bytes", lambda s: (s[0], s[1].hex(), *s[2:])),
    ("on_fault unknown", lambda s: (*s[:2], "explode", s[3])),
    ("ledger not a bool", lambda s: (*s[:3], "yes")),
    ("the source's kind changed", lambda s: (("scene" if s[0][0] == "body" else "body", *s[0][1:]), *s[1:])),
    ("the source cut short", lambda s: ((s[0][0], s[0][1][: len(s[0][1]) // 3], s[0][2]), *s[1:])),
    ("the source not text", lambda s: ((s[0][0], 12, s[0][2]), *s[1:])),
]


@pytest.mark.parametrize("make", [a_scene, a_world], ids=["Scene", "World"])
@pytest.mark.parametrize("what, tamper", TAMPERINGS, ids=[t[0] for t in TAMPERINGS])
def test_a_tampered_pickle_is_refused_whichever_way_it_is_read(make, what, tamper):
    original = make()
    cls = type(original)
    state = original.__getstate__()
    bad = tamper(state)
    # Through pickle, as pickle.loads reads a file.
    with pytest.raises(ValueError, match=r"^(pickle|snapshot|.*mesh|.*toml)"):
        pickle.loads(pickle.dumps(Forged(cls, bad)))
    # On an object made with __new__ alone, as pickle makes it.
    with pytest.raises(ValueError):
        cls.__new__(cls).__setstate__(bad)
    # On a scene already made: the state is checked, the scene left as it was.
    before = original.state_text()
    with pytest.raises(ValueError):
        original.__setstate__(bad)
    assert original.state_text() == before
    # The true state still comes back.
    again = pickle.loads(pickle.dumps(Forged(cls, state)))
    assert again.state_text() == before


@pytest.mark.parametrize("make", [a_scene, a_world], ids=["Scene", "World"])
def test_every_flipped_byte_is_refused_or_taken_never_a_crash(make):
    original = make()
    state = original.__getstate__()
    refused = 0
    for at in range(0, len(state[1]), 7):
        try:
            again = pickle.loads(pickle.dumps(Forged(type(original), with_bytes(state, flipped(at)))))
        except ValueError:
            refused += 1
        else:
            # A number changed within what a world takes: it steps on or its guard says why.
            again.on_fault = "flag"
            again.step(2)
    assert refused > 0


def test_setstate_on_a_made_scene_takes_a_state_of_the_same_scene_only():
    scene = a_scene()
    kept = scene.__getstate__()
    scene.step(30)
    scene.__setstate__(kept)
    assert scene.steps == 20
    other = wobbleton.Scene(wobbleton.Body.shape("balloon", level=1))
    with pytest.raises(ValueError, match=r"^pickle: the state is of another scene"):
        other.__setstate__(kept)
    with pytest.raises(TypeError):
        wobbleton.Scene.__setstate__(wobbleton.Body.shape("balloon"), kept)
