"""The examples in examples/python run as a reader runs them, into a folder
given on the command line, and write what they say."""
import csv
import os
import subprocess
import sys

import pytest
from PIL import Image

from conftest import SOURCE

EXAMPLES = os.path.join(SOURCE, "examples", "python")


def run_example(name, folder):
    """Runs an example from another folder than the source tree's, writing into `folder`."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env["PYTHONPATH"].split(os.pathsep))
    result = subprocess.run([sys.executable, os.path.join(EXAMPLES, name), str(folder)], cwd=os.path.dirname(folder),
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    assert result.returncode == 0, result.stdout


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def test_the_inflation_curve(tmp_path):
    run_example("inflation_curve.py", tmp_path / "out")
    assert Image.open(tmp_path / "out" / "inflation.png").size == (800, 450)
    curve = rows(tmp_path / "out" / "inflation.csv")
    volumes = [float(r["volume"]) for r in curve]
    assert len(volumes) == 3000
    # Inflated before the first a key, flat after it, inflated again after the second.
    assert min(volumes[900:1000]) > 10 * max(volumes[1900:2000])
    assert min(volumes[2900:]) > 10 * max(volumes[1900:2000])


def test_the_gas_study(tmp_path):
    run_example("gas_study.py", tmp_path / "out")
    assert Image.open(tmp_path / "out" / "gas-study.png").size == (700, 450)
    study = rows(tmp_path / "out" / "gas-study.csv")
    gases = [float(r["gas"]) for r in study]
    volumes = [float(r["settled_volume"]) for r in study]
    assert len(study) == 10
    assert gases == sorted(gases) and volumes == sorted(volumes)  # more gas, a larger balloon


def test_the_gif_of_a_run(tmp_path):
    run_example("run_gif.py", tmp_path / "out")
    gif = Image.open(tmp_path / "out" / "run.gif")
    assert (gif.size, gif.n_frames) == ((320, 240), 80)
    gif.seek(0)
    first = gif.convert("RGB").tobytes()
    gif.seek(79)
    assert gif.convert("RGB").tobytes() != first


def test_the_two_balloons_ledger_is_wobble_runs_trace(tmp_path):
    from conftest import wobble
    run_example("two_balloons_ledger.py", tmp_path / "out")
    assert Image.open(tmp_path / "out" / "two-balloons-ledger.png").size == (800, 450)
    ledger = rows(tmp_path / "out" / "two-balloons-ledger.csv")
    said = wobble("run", "--scene", os.path.join(SOURCE, "assets", "scenes", "two-balloons.toml"), "--steps", "600",
                  "--trace", str(tmp_path / "trace.csv"))
    assert said.returncode == 0, said.stderr
    trace = rows(tmp_path / "trace.csv")
    assert len(ledger) == len(trace) == 600
    for mine, theirs in zip(ledger, trace):
        assert mine == {name: theirs[name] for name in mine}


def test_the_bounce_study(tmp_path):
    run_example("bounce_study.py", tmp_path / "out")
    assert Image.open(tmp_path / "out" / "bounce-study.png").size == (700, 450)
    study = rows(tmp_path / "out" / "bounce-study.csv")
    assert [float(r["stiffness-scale"]) for r in study] == [0.5, 1.0, 2.0, 4.0, 8.0]
    for r in study:
        assert r["blown_up_at"] == "-1"
        # Nothing puts energy in: the ball rises again less than it fell.
        assert 0 < float(r["bounce"]) < float(r["fall"])
