"""Options and fixtures of the study-folder check's tests.

Run as
    pytest-3 tests/check --check-linux build/check/tangram-check \
        --check-windows build-windows/check/tangram-check.exe --task-linux build/qt/tangram-task \
        --task-windows build-windows/win32/tangram-task.exe

The Windows program runs under Wine in the prefix WINEPREFIX names (the Windows
build's tests' prefix, build-windows/wine, when unset), once as on an English system
and once as on a Polish one (code page 1250). The board's picture is compared with
the task on the end-to-end tests' X server, the Windows one in their fresh Wine
prefix (tests/e2e/conftest.py).
"""

from __future__ import annotations

import importlib.util
import os
import sys
from pathlib import Path

import pytest

# Keeps the source tree free of byte code.
sys.dont_write_bytecode = True
# The board's layout, shared with the other suites.
sys.path.append(str(Path(__file__).resolve().parents[1]))

# The end-to-end suite's X server and program runs, for the board's comparison.
_e2e_spec = importlib.util.spec_from_file_location(
    "tangram_e2e", Path(__file__).resolve().parents[1] / "e2e" / "conftest.py")
e2e = importlib.util.module_from_spec(_e2e_spec)
_e2e_spec.loader.exec_module(e2e)
session_dir, xserver, wine = e2e.session_dir, e2e.xserver, e2e.wine


def pytest_addoption(parser):
    group = parser.getgroup("tangram-check", "tangram study-folder check")
    group.addoption("--check-linux", metavar="PROGRAM", help="the Linux tangram-check")
    group.addoption("--check-windows", metavar="PROGRAM", help="the Windows tangram-check.exe, run under Wine")
    group.addoption("--task-linux", metavar="PROGRAM", help="the Linux tangram-task, whose board the picture shows")
    group.addoption("--task-windows", metavar="PROGRAM", help="the Windows tangram-task.exe, run under Wine")
    group.addoption("--wine-root", metavar="DIR",
                    help="folder for the board comparison's fresh Wine prefix (default: pytest's temporary folder)")
    group.addoption("--displays", metavar="FIRST-LAST", default=os.environ.get("E2E_DISPLAYS", "30-99"),
                    help="X display numbers to choose a free one from (default 30-99)")


def pytest_sessionfinish(session, exitstatus):
    # A run that tested nothing must not pass for a clean one.
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
