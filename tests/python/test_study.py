"""A study runs many worlds over a grid of settings and gathers a table: the
same table on this machine's processes, in this process and on a Dask
cluster of worker processes; each row the run a World makes alone."""
import numpy as np
import pytest

import wobbleton
from conftest import BALLOON, SOURCE

TWO_BODIES = SOURCE + "/assets/scenes/two-balloons.toml"
GRID = {"gas": [4.0, 8.0, 12.0], "time-step": [0.05, 0.5]}
RESULTS = ["volume", "max:kinetic_energy", "last:total_energy"]


def drop_a_ball(world):
    world.key("g")


def as_dict(table):
    """The table's columns as NumPy arrays, pandas or not."""
    return {name: np.asarray(table[name]) for name in table}


def assert_same(a, b):
    assert list(a) == list(b)
    for name in a:
        assert np.array_equal(a[name], b[name], equal_nan=True), name


def test_a_local_study_is_its_runs_alone_and_says_which_blew_up():
    table = as_dict(wobbleton.study(BALLOON, grid=GRID, steps=300, results=RESULTS, prepare=drop_a_ball))
    assert list(table["gas"]) == [4.0, 4.0, 8.0, 8.0, 12.0, 12.0]
    assert list(table["time-step"]) == [0.05, 0.5] * 3
    # The long time step blows every balloon up; the guard stops each run.
    assert (table["blown_up_at"][1::2] > 0).all() and (table["blown_up_at"][0::2] == -1).all()
    # More gas, a larger balloon.
    assert np.all(np.diff(table["volume"][0::2]) > 0)
    # Row 2 is the run of gas 8 at the shipped time step, made alone.
    scene = wobbleton.Scene.from_mesh(BALLOON)
    scene.set("gas", 8.0)
    scene.set("time-step", 0.05)
    scene.key("g")
    energies = scene.run(300, columns=["kinetic_energy", "total_energy"])
    assert table["volume"][2] == scene.volume
    assert table["max:kinetic_energy"][2] == energies["kinetic_energy"].max()
    assert table["last:total_energy"][2] == energies["total_energy"][-1]
    # In this process, the same table.
    in_process = as_dict(wobbleton.study(BALLOON, grid=GRID, steps=300, results=RESULTS, prepare=drop_a_ball,
                                         workers=1))
    assert_same(table, in_process)


def test_a_study_on_a_dask_cluster_gives_the_local_table():
    distributed = pytest.importorskip("distributed")
    runs = [{"scene:world.friction": f, "gravity": g} for f in (0.0, 0.3, 0.8) for g in (0.25, 0.4)]
    local = as_dict(wobbleton.study(TWO_BODIES, runs=runs, steps=200, results=RESULTS))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        remote = as_dict(wobbleton.study(TWO_BODIES, runs=runs, steps=200, results=RESULTS, client=client))
    assert_same(local, remote)
    assert len(set(local["volume"])) > 1  # the runs differ


@pytest.mark.parametrize("arguments, message", [
    (dict(), r"give a grid .* or runs"),
    (dict(grid={"gas": []}), r"no value for gas"),
    (dict(runs=[{"gas": 1.0}, {"drag": 0.1}]), r"every run names the same settings"),
    (dict(grid={"gas": [1.0]}, results=["top:volume"]), r"unknown summary in 'top:volume'"),
    (dict(grid={"scene:world.friction": [0.1]}), r"scene: variations need a scene file or a scene dict"),
])
def test_a_study_asked_wrongly_says_so(arguments, message):
    with pytest.raises(ValueError, match=message):
        wobbleton.study(BALLOON, **arguments)
