"""Options of the study-folder check's table.

Run as
    pytest-3 tests/check --check-linux build/check/tangram-check \
        --check-windows build-windows/check/tangram-check.exe

The Windows program runs under Wine in the prefix WINEPREFIX names (the Windows
build's tests' prefix, build-windows/wine, when unset), once as on an English system
and once as on a Polish one (code page 1250).
"""

from __future__ import annotations

import sys

import pytest

# Keeps the source tree free of byte code.
sys.dont_write_bytecode = True


def pytest_addoption(parser):
    group = parser.getgroup("tangram-check", "tangram study-folder check")
    group.addoption("--check-linux", metavar="PROGRAM", help="the Linux tangram-check")
    group.addoption("--check-windows", metavar="PROGRAM", help="the Windows tangram-check.exe, run under Wine")


def pytest_sessionfinish(session, exitstatus):
    # A run that tested nothing must not pass for a clean one.
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
