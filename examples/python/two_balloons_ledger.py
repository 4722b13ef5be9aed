"""Two balloons thrown at each other (the gallery's two-balloons scene), and
where their energy goes: the energy ledger recorded every step and plotted,
what the balloons hold (kinetic, spring, gravity, gas, outside) stacked and
what left them (drag, contacts, floor) above.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/two_balloons_ledger.py [FOLDER]

Writes two-balloons-ledger.png and two-balloons-ledger.csv (the columns of
`wobble run --trace`, the same numbers) into FOLDER (default: the current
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

HELD = ["kinetic_energy_with_balls", "spring_energy", "gravity_energy", "gas_energy", "outside_energy"]
LOST = ["drag_lost", "contact_lost", "floor_lost", "escaped_lost", "outside_rule_lost", "pumped_energy"]
STEPS = 600


def output_folder():
    """The folder named on the command line, else the current one (a notebook's
    kernel has arguments of its own)."""
    if len(sys.argv) > 1 and "ipykernel" not in sys.modules:
        os.makedirs(sys.argv[1], exist_ok=True)
        return sys.argv[1]
    return "."


world = wobbleton.World.from_scene(wobbleton.asset("scenes/two-balloons.toml"))
print(world)
ledger = world.run(STEPS, columns=["step", "total_energy", "lost_energy", "energy_drift"] + HELD + LOST)
print("after %d steps: total %.3f, lost %.3f, drift %.3f (of %.3f at the start)"
      % (world.steps, world.ledger["total"], world.ledger["lost"], world.ledger["drift"], world.ledger["start"]))

folder = output_folder()
names = list(ledger)
with open(os.path.join(folder, "two-balloons-ledger.csv"), "w", newline="") as f:
    writer = csv.writer(f)
    writer.writerow(names)
    for i in range(len(ledger["step"])):
        writer.writerow(["%d" % ledger[n][i] if n == "step" else "%.9g" % ledger[n][i] for n in names])

time = ledger["step"] * world.get("time-step")
figure, axis = plt.subplots(figsize=(8, 4.5))
axis.stackplot(time, *[ledger[n] for n in HELD], labels=[n.replace("_", " ") for n in HELD], alpha=0.8)
axis.plot(time, ledger["total_energy"] + ledger["lost_energy"], "k--", label="total + lost (the balance)")
axis.plot(time, ledger["contact_lost"], color="tab:purple", label="taken by the contacts")
axis.set_xlabel("model time")
axis.set_ylabel("energy")
axis.set_title("Two balloons meeting: where the energy is, and where it went")
axis.legend(loc="upper right", fontsize=7)
figure.tight_layout()
figure.savefig(os.path.join(folder, "two-balloons-ledger.png"), dpi=100)
print("wrote", os.path.join(folder, "two-balloons-ledger.png"), "and two-balloons-ledger.csv")
