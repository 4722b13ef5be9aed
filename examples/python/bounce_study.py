"""A study: how high the jellona scene's first ball bounces off the balloon
against the stiffness scale. Each run lets the ball fall from its start
height onto the balloon; its bounce is how high it rises again after it
first comes down, and the energy ledger at the top of the bounce says
whether the bounce is honest (a bounce higher than the ledger allows is
the step's own error). The runs go to every core of this machine, or to a
Dask cluster: give wobbleton.study a dask.distributed.Client as client=.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/bounce_study.py [FOLDER]

Writes bounce-study.png and bounce-study.csv into FOLDER (default: the
current folder). Runs as it is in a notebook cell too.
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

import wobbleton

STIFFNESS = [0.5, 1.0, 2.0, 4.0, 8.0]
STEPS = 300


def bounce(world, recorded):
    """Steps the world on, following the ball: the height it first came down
    to, how high it rose after, and the ledger's total energy then."""
    heights, totals = [], []
    for _ in range(STEPS):
        if not world.step():
            break
        heights.append(world.ball_table["position"][0, 1])
        totals.append(world.ledger["total"])
    heights = np.asarray(heights)
    falling = np.flatnonzero(np.diff(heights) > 0)  # steps after which it rises
    down = int(falling[0]) if len(falling) else len(heights) - 1
    top = down + int(np.argmax(heights[down:down + 100]))
    return {"start": float(heights[0]), "down": float(heights[down]), "top": float(heights[top]),
            "bounce": float(heights[top] - heights[down]), "fall": float(heights[0] - heights[down]),
            "energy_at_top": float(totals[top]), "energy_at_start": float(totals[0])}


def output_folder():
    """The folder named on the command line, else the current one (a notebook's
    kernel has arguments of its own)."""
    if len(sys.argv) > 1 and "ipykernel" not in sys.modules:
        os.makedirs(sys.argv[1], exist_ok=True)
        return sys.argv[1]
    return "."


# Under the guard of `if` so that the processes of the study, which import
# this file to find bounce(), do not run the study again.
if __name__ == "__main__":
    table = wobbleton.study(wobbleton.asset("balloon.mesh"), grid={"stiffness-scale": STIFFNESS}, steps=0,
                            results=[], measure=bounce)
    table = {name: np.asarray(table[name]) for name in table}
    folder = output_folder()
    with open(os.path.join(folder, "bounce-study.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(list(table))
        writer.writerows(zip(*table.values()))
    for k, up, fall in zip(table["stiffness-scale"], table["bounce"], table["fall"]):
        print("stiffness x%-4g the ball fell %.2f and bounced %.2f (%.0f%%)" % (k, fall, up, 100 * up / fall))

    figure, axis = plt.subplots(figsize=(7, 4.5))
    axis.semilogx(table["stiffness-scale"], table["bounce"] / table["fall"], "o-", color="tab:red", base=2)
    axis.set_xlabel("stiffness scale")
    axis.set_ylabel("bounce height / fall height")
    axis.set_title("The falling ball's bounce off the balloon against its stiffness")
    figure.tight_layout()
    figure.savefig(os.path.join(folder, "bounce-study.png"), dpi=100)
    print("wrote", os.path.join(folder, "bounce-study.png"), "and bounce-study.csv")
