"""Checks of the two files a lab installs, used as a lab would use them: the
Windows zip unpacked into an empty folder and run from there under Wine, the
Debian package checked by lintian and extracted with dpkg-deb and run from there.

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
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import pytest

# Keeps the source tree free of byte code.
sys.dont_write_bytecode = True

SOURCE_DIR = Path(__file__).resolve().parents[2]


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


def project_version() -> str:
    """The version in the top-level CMakeLists.txt's project() call."""
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*tangram-task\s+VERSION\s+([0-9.]+)", text)
    assert found, "no project(tangram-task VERSION ...) in CMakeLists.txt"
    return found[1]


VERSION = project_version()
ZIP_NAME = f"tangram-task-{VERSION}-windows-x64.zip"
DEB_NAME = f"tangram-task_{VERSION}_amd64.deb"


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


class Wine:
    """A booted Wine prefix. Wine's helper processes outlive the command that
    started them and keep its output open, so output goes to files, never pipes."""

    def __init__(self, prefix: Path, logdir: Path):
        self.prefix, self.logdir = prefix, logdir
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, *args, cwd: Path | None = None, check: bool = True, timeout: float = 120):
        """Runs a command in the prefix; a CompletedProcess with its output as text."""
        with tempfile.TemporaryFile(dir=self.logdir) as out, tempfile.TemporaryFile(dir=self.logdir) as err:
            done = subprocess.run(list(args), env=self.env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
        if check and done.returncode != 0:
            raise AssertionError(f"{args} ended with {done.returncode}: {done.stderr}")
        return done


@pytest.fixture(scope="session")
def wine(request, xserver, session_dir):
    """A fresh Wine prefix for the run, booted once, Calibri as Carlito; its
    processes are ended at the end."""
    root = Path(request.config.getoption("--wine-root") or session_dir)
    root.mkdir(parents=True, exist_ok=True)
    w = Wine(Path(tempfile.mkdtemp(prefix="wineprefix.", dir=root)), session_dir)
    try:
        w.run("wineboot", "-i")
        w.run("wineserver", "-w")
        # Wine has no Calibri; Carlito has its metrics, so the board measures as on Windows.
        w.run("wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes",
              "/v", "Calibri", "/t", "REG_SZ", "/d", "Carlito", "/f")
        yield w
    finally:
        w.run("wineserver", "-k", check=False, timeout=30)
        shutil.rmtree(w.prefix, ignore_errors=True)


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


