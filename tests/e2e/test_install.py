"""cmake --install into a fresh prefix: programs, assets and launchers land
where users expect them, each launcher starts its program in the asset
directory from wherever it is called, and the installed wobble view finds
the shipped body from any folder."""

import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import session


class Install(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="wobble-install-")
        self.addCleanup(shutil.rmtree, self.prefix, True)
        result = subprocess.run(
            [os.environ["WOBBLE_CMAKE"], "--install", os.environ["WOBBLE_BUILD_DIR"], "--prefix", self.prefix],
            capture_output=True,
            timeout=120,
        )
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def run_launcher(self, launcher, mesh_name):
        """Runs `launcher` from an empty working directory until its mesh is loaded, then quits it."""
        s = session.Session("install-" + os.path.basename(launcher))
        self.addCleanup(s.stop)
        s.start_x()
        s.start_program("jellona", files=[], argv=[launcher])
        s.wait_for_window()
        s.wait_for_console(session.loader_bytes(mesh_name))
        s.key("q")
        self.assertEqual(s.wait_for_exit(), 0)
        return s.stdout()

    def test_installed_launchers_start_the_programs_in_their_asset_directory(self):
        bin_dir = os.path.join(self.prefix, "bin")
        for program in ["jellona", "jellona_mesh", "wobble", "wobbleton-jellona", "wobbleton-jellona-mesh"]:
            path = os.path.join(bin_dir, program)
            self.assertTrue(os.access(path, os.X_OK), path)
        assets = os.path.join(self.prefix, "share", "wobbleton")
        for name in ["balloon.mesh", "rw.ppm", "meshes/mesh6.txt"]:
            self.assertTrue(filecmp.cmp(os.path.join(assets, name), os.path.join(session.ASSETS, name), False), name)

        # Started from an empty directory, through a link in another one.
        elsewhere = tempfile.mkdtemp(prefix="wobble-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        link = os.path.join(elsewhere, "jellona-link")
        os.symlink(os.path.join(bin_dir, "wobbleton-jellona"), link)
        out = self.run_launcher(link, "balloon.mesh")
        self.assertTrue(out.endswith(session.loader_bytes("balloon.mesh") + b"ok"), out)

        out = self.run_launcher(os.path.join(bin_dir, "wobbleton-jellona-mesh"), "meshes/mesh6.txt")
        self.assertTrue(out.endswith(session.loader_bytes("meshes/mesh6.txt")), out)

    def test_installed_wobble_view_shows_the_shipped_balloon_from_an_empty_folder(self):
        # Without MODEL and with no body in the working folder, the body comes
        # from the installed share folder, not from the source tree the
        # program was built from.
        s = session.Session("install-wobble-view")
        self.addCleanup(s.stop)
        s.start_x()
        wobble = os.path.join(self.prefix, "bin", "wobble")
        s.start_program("jellona", files=[], argv=[wobble, "view", "--state", "final.state"])
        s.wait_for_window()
        s.place_window()
        shipped = os.path.realpath(os.path.join(self.prefix, "share", "wobbleton", "balloon.mesh"))
        s.wait_for_error_console(("opened %s\n" % shipped).encode())
        session.wait_for("the title to say the steps run",
                         lambda: re.match(r"Wobbleton playground: step [1-9]\d*, running", s.title() or ""))
        s.key("q")
        self.assertEqual(s.wait_for_exit(), 0)
        with open(os.path.join(s.work, "final.state"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(sum(1 for line in lines if line.startswith("node ")), 162, lines[:1])
        self.assertEqual(os.listdir(s.work).count("balloon.mesh"), 0)


if __name__ == "__main__":
    unittest.main()
