"""A headless Chromium on the built page, served from 127.0.0.1.

Used by the page's tests and its benchmark. Run with Debian's own Python
(/usr/bin/python3), which has python3-selenium.
"""

import functools
import http.server
import os
import shutil
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

# Headless Chromium draws WebGL 2 with SwiftShader, in software.
CHROMIUM_FLAGS = [
    "--headless=new",
    "--no-sandbox",
    "--use-gl=swiftshader",
    "--enable-unsafe-swiftshader",
    "--ignore-gpu-blocklist",
    "--window-size=1500,1000",
]


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


class FolderServer:
    """Serves a folder on 127.0.0.1 at a free port, in a thread."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_browser():
    options = Options()
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.binary_location = "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_for(what, condition, timeout=60.0):
    """Polls `condition` until it returns a true value, which is returned;
    fails naming `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def build_dir():
    """The built page: $WOBBLE_WEB_BUILD_DIR or build-web/ beside the sources."""
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("WOBBLE_WEB_BUILD_DIR", os.path.join(here, "..", "..", "build-web"))


# Where the tests leave their pictures, to be looked at.
OUT = os.environ.get("WOBBLE_TEST_OUT", os.path.join(tempfile.gettempdir(), "wobble-web-test"))


class PageCase(unittest.TestCase):
    """One browser and one server for a test class; a folder of its own for each test."""

    work_prefix = "wobble-web-"

    @classmethod
    def setUpClass(cls):
        os.makedirs(OUT, exist_ok=True)
        cls.server = FolderServer(build_dir())
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix=self.work_prefix)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
