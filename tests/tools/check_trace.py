"""wobble run --trace: the kinetic energy and the lowest and highest node
columns, on bodies whose answers are known, against the final state of the
same run, and before and after a kick.

    python3 check_trace.py WOBBLE SOURCE_DIR
"""

import os
import subprocess
import sys
import tempfile
import unittest

WOBBLE = SOURCE = None
STEPS = 400
KICK_STEP = 300
# Steps before anything touches the floor or the body in the shipped scenes
# (the cushion's first free node dips under the floor at step 31).
UNTOUCHED_STEPS = 25


def mesh_path(name):
    return os.path.join(SOURCE, name)


def run(mesh, variant="jellona", events=""):
    """Runs `wobble run` for STEPS steps; returns the trace rows (dicts of
    floats, one per step) and the final state's node lines as tuples of
    floats (px, py, pz, vx, vy, vz, ...)."""
    with tempfile.TemporaryDirectory(prefix="wobble-trace-") as work:
        events_file = os.path.join(work, "keys.events")
        with open(events_file, "w") as f:
            f.write(events)
        trace, state = os.path.join(work, "run.csv"), os.path.join(work, "final.txt")
        result = subprocess.run(
            [WOBBLE, "run", "--variant", variant, "--mesh", mesh_path(mesh), "--steps", str(STEPS),
             "--events", events_file, "--trace", trace, "--state", state],
            capture_output=True, timeout=300)
        if result.returncode != 0:
            raise AssertionError("wobble run failed: " + result.stderr.decode(errors="replace"))
        with open(trace) as f:
            lines = f.read().split()
        with open(state) as f:
            nodes = [tuple(map(float, line.split()[2:])) for line in f if line.startswith("node ")]
    header = lines[0].split(",")
    rows = [dict(zip(header, map(float, line.split(",")))) for line in lines[1:]]
    return rows, nodes


def top_of_file(mesh):
    """The highest node of a mesh file as written (the nodes section)."""
    with open(mesh_path(mesh)) as f:
        tokens = f.read().split()
    count = int(tokens[3])  # GAS g NODES count x y z ...
    return max(float(tokens[4 + 3 * i + 1]) for i in range(count))


class Trace(unittest.TestCase):
    def test_a_body_at_rest_has_no_kinetic_energy_whatever_the_balls_do(self):
        # Every node of this flat body lies under the pin height: nothing of
        # it can move. The jellona scene's ball falls beside it and bounces
        # on the floor; the energy column is the body's alone.
        rows, nodes = run("tests/tools/fixtures/flat_pinned_tetra.mesh")
        self.assertEqual(len(rows), STEPS)
        self.assertEqual([r["step"] for r in rows], list(range(1, STEPS + 1)))
        for r in rows:
            self.assertEqual((r["kinetic_energy"], r["lowest_node_y"], r["highest_node_y"]), (0, 0, 0), r)
            self.assertEqual(r["balls"], 1)

    def test_lowest_and_highest_node_of_the_shipped_bodies(self):
        for variant, mesh in [("jellona", "assets/balloon.mesh"), ("mesh", "assets/meshes/mesh6.txt")]:
            with self.subTest(variant):
                rows, nodes = run(mesh, variant)
                # The pinned base stays on the floor: the lowest node is at 0
                # until something lands (free nodes may then dip a little
                # under the floor before they bounce), and never above it.
                self.assertEqual({r["lowest_node_y"] for r in rows[:UNTOUCHED_STEPS]}, {0.0})
                self.assertLessEqual(max(r["lowest_node_y"] for r in rows), 0.0)
                # The first step starts from the file's shape: the top is
                # where the file puts it, give or take one step's movement.
                self.assertAlmostEqual(rows[0]["highest_node_y"], top_of_file(mesh), delta=0.01)
                # The last row describes the final state.
                heights = [n[1] for n in nodes]
                self.assertEqual((rows[-1]["lowest_node_y"], rows[-1]["highest_node_y"]), (min(heights), max(heights)))
                self.assertGreater(max(r["kinetic_energy"] for r in rows), 0.0)

    def test_a_kick_adds_kinetic_energy(self):
        # e and r throw node 55 sideways and node 12 upwards at 2 units a step;
        # up to the kick, the runs are the same to the bit.
        calm, _ = run("assets/balloon.mesh")
        for key in "er":
            with self.subTest(key):
                kicked, _ = run("assets/balloon.mesh", events="%d %s\n" % (KICK_STEP, key))
                self.assertEqual(kicked[:KICK_STEP], calm[:KICK_STEP])
                gained = kicked[KICK_STEP]["kinetic_energy"] - calm[KICK_STEP]["kinetic_energy"]
                self.assertGreater(gained, 0.2, (kicked[KICK_STEP], calm[KICK_STEP]))


if __name__ == "__main__":
    WOBBLE, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
