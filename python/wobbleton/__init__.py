"""Wobbleton, the soft-body simulator, from Python.

A Body is what a mesh file describes; a Scene runs one, as `wobble run` and
the playground do; a World runs a scene file's bodies, obstacles and balls
(World.from_scene). Each steps (step, run), takes keys and settings, reads
and sets its state as NumPy arrays, keeps its energy ledger, writes its
`wobble run --state` text, takes snapshots, copies and pickles, and draws
itself offscreen. study() runs many worlds over a grid of settings, on this
machine's cores or a Dask cluster. Bad input raises ValueError, a file that
cannot be read OSError, a world the guard stops BlowUp. See docs/python.md.
"""
try:
    import numpy as _numpy  # noqa: F401  (every array the module hands out is NumPy's)
except ImportError as _missing:
    raise ImportError("wobbleton needs NumPy, which this Python has not: install python3-numpy "
                      "(Debian), or use the Python it is installed for") from _missing

import os as _os

from ._wobbleton import (BlowUp, Body, Scene, Snapshot, World, __version__, import_model, keys,  # noqa: F401
                         material_values, settings)
from .study import study  # noqa: F401

# The classes say they are wobbleton's: their repr, help() and pickles name them so.
for _cls in (BlowUp, Body, Scene, Snapshot, World):
    _cls.__module__ = __name__
for _fn in (import_model, keys, material_values, settings):
    try:
        _fn.__module__ = __name__
    except (AttributeError, TypeError):
        pass



def _repr_png_(self):
    """The scene as a notebook cell shows it: a picture, drawn offscreen (PNG
    bytes; None without Pillow or a way to draw, and the cell shows the repr)."""
    try:
        import io
        from PIL import Image
        picture = self.render(480, 360)
    except (ImportError, RuntimeError):
        return None
    out = io.BytesIO()
    Image.fromarray(picture).save(out, format="PNG")
    return out.getvalue()


Scene._repr_png_ = _repr_png_

ASSETS = _os.path.join(_os.path.dirname(__file__), "assets")


def asset(name):
    """The path of a shipped body or scene installed with the package:
    "balloon.mesh", "meshes/mesh6.txt", "scenes/two-balloons.toml"."""
    path = _os.path.join(ASSETS, _os.fspath(name))
    if not _os.path.exists(path):
        raise FileNotFoundError("no asset %r in %s" % (_os.fspath(name), ASSETS))
    return path


__all__ = ["BlowUp", "Body", "Scene", "Snapshot", "World", "asset", "import_model", "keys", "material_values",
           "settings", "study", "__version__"]
