"""The balloon's inflation curve: its volume and inside gas pressure against
the steps, from its start, deflated (the a key) at step 1000 and inflated
again at step 2000, drawn with matplotlib.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/inflation_curve.py [FOLDER]

Writes inflation.png and inflation.csv into FOLDER (default: the current
folder). Runs as it is in a notebook cell too.
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt

import wobbleton


def output_folder():
    """The folder named on the command line, else the current one (a notebook's
    kernel has arguments of its own)."""
    if len(sys.argv) > 1 and "ipykernel" not in sys.modules:
        os.makedirs(sys.argv[1], exist_ok=True)
        return sys.argv[1]
    return "."


STEPS = 3000
KEYS = {1000: "a", 2000: "a"}  # deflate, then inflate again

scene = wobbleton.Scene(wobbleton.Body.shape("balloon"))
rows = []
for step in range(STEPS):
    if step in KEYS:
        scene.key(KEYS[step])
    scene.step()
    rows.append((scene.steps, scene.volume, scene.pressure))

folder = output_folder()
with open(os.path.join(folder, "inflation.csv"), "w", newline="") as f:
    writer = csv.writer(f)
    writer.writerow(["step", "volume", "pressure"])
    writer.writerows(rows)

steps, volumes, pressures = zip(*rows)
figure, volume_axis = plt.subplots(figsize=(8, 4.5))
volume_axis.plot(steps, volumes, color="tab:red", label="volume")
volume_axis.set_xlabel("step")
volume_axis.set_ylabel("volume (model units)", color="tab:red")
pressure_axis = volume_axis.twinx()
pressure_axis.plot(steps, pressures, color="tab:blue", label="inside pressure")
pressure_axis.set_ylabel("inside gas pressure", color="tab:blue")
for step, key in KEYS.items():
    volume_axis.axvline(step, color="grey", linestyle=":")
    volume_axis.annotate("key " + key, (step, max(volumes)), xytext=(4, -12), textcoords="offset points")
volume_axis.set_title("The balloon inflating, deflating and inflating again")
figure.tight_layout()
figure.savefig(os.path.join(folder, "inflation.png"), dpi=100)
print("wrote", os.path.join(folder, "inflation.png"), "and inflation.csv")
