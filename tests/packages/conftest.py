"""Checks of the two files a lab installs, used as a lab would use them: the
Windows zip unpacked into an empty folder and run from there under Wine, the
Debian package checked by lintian and extracted with dpkg-deb and run from there,
the web zip unpacked, served by python3 -m http.server and run in Chromium.

Run as
    pytest-3 tests/packages [--dist DIR] [--displays 30-99] [--wine-root DIR]

after `bash scripts/package.sh` has written both files into DIR (default: dist/).
The X server, Wine prefix and program runs are the end-to-end tests' own
(tests/e2e/conftest.py).
"""

from __future__ import annotations

import importlib.util
import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

# Keeps the source tree free of byte code.
sys.dont_write_bytecode = True

SOURCE_DIR = Path(__file__).resolve().parents[2]
# The board's layout, shared with the other suites.
sys.path.append(str(SOURCE_DIR / "tests"))


def _load_e2e():
    spec = importlib.util.spec_from_file_location("tangram_e2e", SOURCE_DIR / "tests" / "e2e" / "conftest.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


e2e = _load_e2e()

# The end-to-end fixtures this run shares.
session_dir = e2e.session_dir
xserver = e2e.xserver
screen = e2e.screen
wine = e2e.wine


def project_version() -> str:
    """The version in the top-level CMakeLists.txt's project() call."""
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*tangram-task\s+VERSION\s+([0-9.]+)", text)
    assert found, "no project(tangram-task VERSION ...) in CMakeLists.txt"
    return found[1]


VERSION = project_version()
ZIP_NAME = f"tangram-task-{VERSION}-windows-x64.zip"
DEB_NAME = f"tangram-task_{VERSION}_amd64.deb"
WEB_ZIP_NAME = f"tangram-task-{VERSION}-web.zip"
PLUGIN_NAME = f"jspsych-plugin-tangram-selection-{VERSION}.tgz"


def pytest_addoption(parser):
    group = parser.getgroup("tangram-packages", "tangram task packages")
    group.addoption("--dist", metavar="DIR", default=str(SOURCE_DIR / "dist"),
                    help="folder holding the zip and the .deb (default: dist/)")
    group.addoption("--displays", metavar="FIRST-LAST", default=os.environ.get("E2E_DISPLAYS", "30-99"),
                    help="X display numbers to choose a free one from (default 30-99)")
    group.addoption("--wine-root", metavar="DIR",
                    help="folder for the run's fresh Wine prefix (default: pytest's temporary folder)")


def pytest_sessionfinish(session, exitstatus):
    # A run that tested nothing must not pass for a clean one.
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


def _package(request, name: str) -> Path:
    path = Path(request.config.getoption("--dist")) / name
    if not path.is_file():
        pytest.fail(f"no {path}: run `bash scripts/package.sh` first")
    return path


@pytest.fixture(scope="session")
def zip_path(request) -> Path:
    return _package(request, ZIP_NAME)


@pytest.fixture(scope="session")
def web_zip_path(request) -> Path:
    return _package(request, WEB_ZIP_NAME)


@pytest.fixture(scope="session")
def plugin_path(request) -> Path:
    return _package(request, PLUGIN_NAME)


@pytest.fixture(scope="session")
def deb_path(request) -> Path:
    return _package(request, DEB_NAME)


@pytest.fixture(scope="session")
def unzipped(zip_path, tmp_path_factory) -> Path:
    """The zip unpacked into an empty folder; the one folder it holds."""
    target = tmp_path_factory.mktemp("unzipped")
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(target)
    inside = list(target.iterdir())
    assert len(inside) == 1 and inside[0].is_dir(), f"the zip holds more than one folder: {inside}"
    return inside[0]


@pytest.fixture(scope="session")
def deb_root(deb_path, tmp_path_factory) -> Path:
    """The package's files extracted with dpkg-deb into a throwaway root."""
    root = tmp_path_factory.mktemp("debroot")
    subprocess.run(["dpkg-deb", "-x", str(deb_path), str(root)], check=True)
    return root


@pytest.fixture
def run_program(request, xserver, tmp_path):
    """run_program(platform, program, workdir): a program run (tests/e2e's TaskRun),
    not yet started; stopped after the test."""
    runs = []

    def make(platform: str, program: Path, workdir: Path):
        w = request.getfixturevalue("wine") if platform == "windows" else None
        logdir = tmp_path / f"log-{platform}"
        logdir.mkdir(exist_ok=True)
        run = e2e.TaskRun(platform, str(program), xserver, workdir, logdir, w, None, None, request.node.name)
        runs.append(run)
        return run

    yield make
    for run in runs:
        run.stop()


