import sys
from pathlib import Path

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).parent))
# The board's layout and the pictures refused, shared with the other suites.
sys.path.append(str(Path(__file__).resolve().parents[1]))

from page_driver import page_session  # noqa: E402


def pytest_addoption(parser):
    group = parser.getgroup("tangram", "the task's page in a browser")
    group.addoption("--site", metavar="DIR", help="the page's folder as served (build-web/web/site, or the web zip's)")
    group.addoption("--task-linux", metavar="PATH", help="the Linux program, for records compared with the page's")
    group.addoption("--collector", metavar="PATH", default=str(Path(__file__).resolve().parents[2] / "build/records/tangram-records"),
                    help="the Linux collector, tangram-records, for the jsPsych plugin's data (build/records/ by default)")


def pytest_configure(config):
    site = config.getoption("--site")
    if not config.getoption("--help") and not config.getoption("--collect-only"):
        if not site or not (Path(site) / "index.html").is_file():
            raise pytest.UsageError("give --site DIR, a folder holding index.html")


def pytest_sessionfinish(session, exitstatus):
    # A run that tested nothing must not pass for a clean one.
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


@pytest.fixture
def page(request, tmp_path):
    with page_session(Path(request.config.getoption("--site")), tmp_path) as session:
        yield session
