"""Studies: the same world run many times over a grid or a list of settings,
each run's chosen results gathered into one table. The runs go to a pool of
processes on this machine's cores, or to a Dask cluster when given a
`dask.distributed.Client`; every run steps on one thread and is the same to
the bit wherever it runs, so the table is the same either way."""
import copy
import itertools
import os
import tomllib
from concurrent.futures import ProcessPoolExecutor

import numpy as np

# How a result named "HOW:COLUMN" sums up a trace column over the run's steps.
_SUMMARIES = {
    "max": np.max,
    "min": np.min,
    "mean": np.mean,
    "first": lambda a: a[0],
    "last": lambda a: a[-1],
}


def _plain(value):
    """A NumPy number or array as Python's own, as a scene dict holds it."""
    return value.tolist() if hasattr(value, "tolist") else value


def _runs_of(grid, runs):
    """The settings of every run: the grid's product (the last name fastest), else the list as given."""
    if (grid is None) == (runs is None):
        raise ValueError("study: give a grid (a dict of value lists) or runs (a list of dicts), one of them")
    if runs is not None:
        runs = [dict(r) for r in runs]
        if not runs:
            raise ValueError("study: runs is empty")
        names = list(runs[0])
        for r in runs:
            if list(r) != names:
                raise ValueError("study: every run names the same settings, in the same order (%s)" % ", ".join(names))
        return runs
    names = list(grid)
    values = [list(np.atleast_1d(grid[n])) for n in names]
    for name, v in zip(names, values):
        if not v:
            raise ValueError("study: the grid has no value for %s" % name)
    return [dict(zip(names, combo)) for combo in itertools.product(*values)]


def _world_of(scene, folder, variant):
    import wobbleton
    if isinstance(scene, dict):
        return wobbleton.World.from_scene(scene, folder=folder, on_fault="flag")
    path = os.fspath(scene)
    if path.endswith(".toml"):
        return wobbleton.World.from_scene(path, on_fault="flag")
    made = wobbleton.Scene.from_mesh(path, variant=variant)
    made.on_fault = "flag"
    return made


def _varied(scene, changes):
    """A copy of scene dict `scene` with each "scene:PATH" of `changes` set:
    PATH is the keys and list places down to the value ("world.friction",
    "body.1.velocity")."""
    scene = copy.deepcopy(scene)
    for name, value in changes.items():
        *path, last = name[len("scene:"):].split(".")
        place = scene
        try:
            for key in path:
                place = place[int(key)] if isinstance(place, list) else place.setdefault(key, {})
            if isinstance(place, list):
                place[int(last)] = value
            else:
                place[last] = value
        except (ValueError, IndexError, TypeError, AttributeError):
            raise ValueError("study: %s names no place in the scene" % name) from None
    return scene


def run_one(job):
    """One run of a study: the world made, its settings set, `prepare` called,
    the steps taken with the wanted columns recorded, the results summed up.
    A dict of the run's results (the same wherever it runs)."""
    variations = {k: _plain(v) for k, v in job["settings"].items() if k.startswith("scene:")}
    scene = _varied(job["scene"], variations) if variations else job["scene"]
    world = _world_of(scene, job["folder"], job["variant"])
    for name, value in job["settings"].items():
        if name.startswith("scene:"):
            continue
        if name.startswith("material."):
            world.set_material(name[len("material."):], float(value))
        else:
            world.set(name, float(value))
    if job["prepare"] is not None:
        job["prepare"](world)
    wanted = sorted({r.split(":", 1)[1] for r in job["results"] if ":" in r} | set(job["record"]))
    recorded = world.run(job["steps"], columns=wanted) if wanted else None
    if recorded is None:
        world.step(job["steps"])
    row = {}
    now = world.trace()
    for name in job["results"]:
        if ":" in name:
            how, column = name.split(":", 1)
            values = recorded[column]
            row[name] = float(_SUMMARIES[how](values)) if len(values) else float("nan")
        else:
            row[name] = now[name]
    if job["measure"] is not None:
        row.update(job["measure"](world, recorded or {}))
    row["blown_up_at"] = world.steps if world.fault else -1
    return row


def _check_results(results):
    for name in results:
        if ":" in name and name.split(":", 1)[0] not in _SUMMARIES:
            raise ValueError("study: unknown summary in %r (one of %s)" % (name, ", ".join(_SUMMARIES)))


def _table(runs, rows):
    """The runs' settings and results as columns: a pandas DataFrame when
    pandas is there, else a dict of NumPy arrays."""
    names = list(runs[0]) + [k for k in rows[0] if k not in runs[0]]
    columns = {}
    for name in names:
        values = [r[name] if name in r else row[name] for r, row in zip(runs, rows)]
        column = np.asarray(values)
        if column.ndim > 1:  # a point or a list per run (scene:ball.0.at): one tuple per row
            column = np.empty(len(values), dtype=object)
            column[:] = [tuple(np.asarray(v).tolist()) for v in values]
        columns[name] = column
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame(columns)


def study(scene, grid=None, runs=None, steps=600, results=("volume", "kinetic_energy"), prepare=None, measure=None,
          record=(), variant="jellona", folder=None, client=None, workers=None):
    """Runs `scene` once for every combination of `grid` (a dict: setting ->
    values; the last setting changes fastest) or every dict of `runs`, each
    for `steps` steps, and gathers `results` into a table.

    scene: a scene file (.toml; a World), a dict of a scene file's keys
    (with `folder` for its mesh files), or a mesh file (a Scene of
    `variant`). A setting is any name World.set takes; "material.NAME" sets
    a material value (a Scene only); "scene:PATH" changes the scene file's
    key at PATH ("scene:world.friction", "scene:body.0.velocity": keys and
    list places) before the world is made. results: trace columns at the end
    ("volume", "total_energy", ...) or summed up over the steps as
    "max:COLUMN", "min:COLUMN", "mean:COLUMN", "first:COLUMN",
    "last:COLUMN". prepare(world) runs before the steps (keys, drops,
    arrays), measure(world, recorded) after them, returning a dict of more
    results; `recorded` holds the trace columns named in `record` (and in
    results), one value per step, as World.run gives them. Both must
    pickle (module-level functions) to reach other processes.
    Every run is guarded: a run the guard stops has blown_up_at (its step;
    else -1) and its results where it stopped.

    client: a dask.distributed.Client to run on its cluster; else a pool of
    `workers` processes (default: every core). The table: a pandas
    DataFrame when pandas is installed, else a dict of NumPy arrays, one
    row per run in the order of the runs.
    """
    settings = _runs_of(grid, runs)
    results = list(results)
    _check_results(results)
    if not isinstance(scene, dict):
        scene = os.path.abspath(os.fspath(scene))
        if any(name.startswith("scene:") for name in settings[0]):
            if not scene.endswith(".toml"):
                raise ValueError("study: scene: variations need a scene file or a scene dict")
            # The file as a dict, varied run by run; its mesh files beside it.
            with open(scene, "rb") as f:
                scene, folder = tomllib.load(f), os.path.dirname(scene)
    if isinstance(scene, dict):
        folder = os.path.abspath(os.fspath(folder) if folder is not None else ".")
    jobs = [dict(scene=scene, folder=folder, variant=variant, settings=s, steps=int(steps), results=results,
                 prepare=prepare, measure=measure, record=list(record)) for s in settings]
    if client is not None:
        rows = client.gather(client.map(run_one, jobs, pure=False))
    elif workers == 1 or len(jobs) == 1:
        rows = [run_one(j) for j in jobs]
    else:
        with ProcessPoolExecutor(max_workers=workers or os.cpu_count()) as pool:
            rows = list(pool.map(run_one, jobs))
    return _table(settings, rows)
