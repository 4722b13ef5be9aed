"""The example notebook runs headless from top to bottom (nbclient, the
module's own interpreter as its kernel) and shows what it says: the
ledger's plot, the same bits after a restore, and the world's picture."""
import os

import pytest

from conftest import SOURCE

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")


def test_the_notebook_runs_and_shows_its_plot_its_bits_and_its_picture(tmp_path):
    notebook = nbformat.read(os.path.join(SOURCE, "examples", "python", "two_balloons.ipynb"), as_version=4)
    nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3",
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    text = "".join(o.get("text", "") for o in outputs if o.output_type == "stream")
    assert "same bits after restore: True" in text and "BlowUp:" in text
    pictures = [o for o in outputs if "image/png" in o.get("data", {})]
    assert len(pictures) == 2  # the plot, then the world drawn in its cell
