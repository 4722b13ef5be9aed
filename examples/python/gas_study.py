"""A parameter study: how large the balloon settles for each amount of gas.
Ten balloons, gas from 2 to 20, each stepped until its volume no longer
changes; the settled volume against the gas, drawn with matplotlib.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/gas_study.py [FOLDER]

Writes gas-study.png and gas-study.csv into FOLDER (default: the current
folder). Runs as it is in a notebook cell too.
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

import wobbleton


def output_folder():
    """The folder named on the command line, else the current one (a notebook's
    kernel has arguments of its own)."""
    if len(sys.argv) > 1 and "ipykernel" not in sys.modules:
        os.makedirs(sys.argv[1], exist_ok=True)
        return sys.argv[1]
    return "."


def settled_volume(scene, window=200, tolerance=1e-3, most_steps=20000):
    """Steps until the volume's swing over the last `window` steps is below
    `tolerance` of the volume; the volume then, and the steps it took."""
    while scene.steps < most_steps:
        volumes = []
        for _ in range(window):
            scene.step()
            volumes.append(scene.volume)
        if max(volumes) - min(volumes) < tolerance * abs(volumes[-1]):
            break
    return scene.volume, scene.steps


balloon = wobbleton.Body.shape("balloon")
gases = np.linspace(2.0, 20.0, 10)
rows = []
for gas in gases:
    scene = wobbleton.Scene(balloon)
    scene.set("gas", gas)
    volume, steps = settled_volume(scene)
    rows.append((gas, volume, scene.pressure, steps))
    print("gas %5.2f: volume %6.3f after %d steps" % (gas, volume, steps))

folder = output_folder()
with open(os.path.join(folder, "gas-study.csv"), "w", newline="") as f:
    writer = csv.writer(f)
    writer.writerow(["gas", "settled_volume", "inside_pressure", "steps"])
    writer.writerows(rows)

figure, axis = plt.subplots(figsize=(7, 4.5))
axis.plot([r[0] for r in rows], [r[1] for r in rows], "o-", color="tab:red")
axis.axvline(balloon.gas, color="grey", linestyle=":", label="the shipped balloon's gas")
axis.set_xlabel("gas")
axis.set_ylabel("settled volume (model units)")
axis.set_title("The balloon's settled volume against its gas")
axis.legend()
figure.tight_layout()
figure.savefig(os.path.join(folder, "gas-study.png"), dpi=100)
print("wrote", os.path.join(folder, "gas-study.png"), "and gas-study.csv")
