"""Bodies made from Python are the bodies of wobble's files: a shape is what
`wobble mesh generate` writes, arrays give the body of the generator's file
of the same mesh (and the same run), an import is what `wobble mesh import`
writes, and a saved body loads back to the same run."""
import subprocess

import numpy as np
import pytest

import wobbleton
from conftest import BALLOON, wobble


def run(body, steps=400, keys=("g", "a", "e")):
    """The state of a scene of `body` after a few keys and `steps` steps."""
    scene = wobbleton.Scene(body)
    for key in keys:
        scene.key(key)
    scene.step(steps)
    return scene.state_text()


SHAPES = {
    "the balloon": ({"name": "balloon"}, ["balloon"]),
    "the cushion": ({"name": "cushion"}, ["cushion"]),
    "a finer, larger balloon with more gas": (
        {"name": "balloon", "level": 3, "size": 2.0, "gas": 10.0}, ["balloon", "--level", "3", "--size", "2", "--gas", "10"]),
}


@pytest.mark.parametrize("kwargs, args", SHAPES.values(), ids=SHAPES.keys())
def test_a_shape_is_what_wobble_mesh_generate_writes(kwargs, args):
    generated = wobble("mesh", "generate", *args, "-o", "-")
    assert generated.returncode == 0, generated.stderr
    assert wobbleton.Body.shape(**kwargs).mesh_text() == generated.stdout


def test_arrays_in_any_order_give_the_body_and_run_of_their_mesh_file():
    shipped = wobbleton.Body.from_mesh(BALLOON)
    rng = np.random.default_rng(7)
    order = rng.permutation(shipped.node_count)  # node i of the arrays is the file's node order[i]
    number_in_arrays = np.argsort(order)
    nodes = shipped.positions[order]
    triangles = number_in_arrays[shipped.triangles][rng.permutation(shipped.triangle_count)]

    body = wobbleton.Body.from_arrays(nodes, triangles, gas=shipped.gas)
    # The generator numbers the nodes in its spatial order again: the file's.
    assert body.mesh_text() == shipped.mesh_text()
    assert np.array_equal(body.node_numbers, order)
    assert np.array_equal(body.positions[body.node_numbers], nodes)
    assert run(body) == run(shipped)


MATERIALS = {
    "the shipped material": None,
    "the import's, as a text": "shape,drag=0.2",
    "values by name": {"bending": 100.0, "rest-length-factor": 0.9},
}


@pytest.mark.parametrize("material", MATERIALS.values(), ids=MATERIALS.keys())
def test_a_body_from_arrays_runs_as_its_saved_mesh_file(tmp_path, material):
    shipped = wobbleton.Body.from_mesh(BALLOON)
    body = wobbleton.Body.from_arrays(shipped.positions.astype(np.float64), shipped.triangles, material=material,
                                      gas=6.5)
    assert body.gas == 6.5
    if isinstance(material, dict):
        for name, value in material.items():
            assert body.material[name] == pytest.approx(value)
    assert (body.bending_springs > 0) == (material is not None)
    saved = tmp_path / "body.mesh"
    body.save(str(saved))
    again = wobbleton.Body.from_mesh(str(saved))
    assert again.material == body.material
    assert again.spring_count == body.spring_count
    assert run(again) == run(body)


def test_an_import_is_what_wobble_mesh_import_writes(tmp_path):
    scad = tmp_path / "snowman.scad"
    scad.write_text("union() { sphere(r = 10, $fn = 24); translate([0, 0, 9]) sphere(r = 4, $fn = 12); }\n")
    model = tmp_path / "snowman.stl"
    subprocess.run(["openscad", "-o", str(model), str(scad)], check=True, capture_output=True, timeout=300)

    imported = wobble("mesh", "import", str(model), "--detail", "300", "--material", "shape,drag=0.25", "-o",
                      str(tmp_path / "snowman.mesh"))
    assert imported.returncode == 0, imported.stderr
    body = wobbleton.import_model(str(model), detail=300, material={"drag": 0.25})
    assert body.mesh_text() == (tmp_path / "snowman.mesh").read_text()
    assert body.report == imported.stdout.splitlines()[:-1]  # all but "wrote FILE"
    assert body.node_count == len(body.node_numbers) > 200
