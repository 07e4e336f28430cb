"""The page's and the plugin's main scenarios again in WebKit, the engine of Safari:
the same tests as in Chromium, each given a WebKitGTK browser in place of it."""
import shutil

import pytest

import test_page
from page_driver import page_session
from test_fit import (  # noqa: F401
    test_a_resize_keeps_the_selection_and_a_window_too_small_waits_for_a_larger_one,
    test_every_frame_and_the_button_at_their_scaled_places)
from test_jspsych import (  # noqa: F401
    Study, collect, node_modules, package, tarball,
    test_texts_in_the_participant_s_language_and_the_board_s_scale_in_a_small_window,
    test_the_example_experiment_runs_through)
from test_page import (  # noqa: F401
    test_a_picture_the_page_cannot_show_is_refused_and_the_board_hidden, test_board_as_on_the_desktop,
    test_leaving_without_a_record, test_record_saved_as_a_download)
from webkit_driver import WebKit, webkit_available

pytestmark = pytest.mark.skipif(not webkit_available(),
                                reason="no WebKitWebDriver and Xvfb here (setup.sh --web installs them)")


@pytest.fixture
def page(request, tmp_path):
    with page_session(request.config.getoption("--site"), tmp_path, browser=WebKit) as session:
        yield session


@pytest.fixture
def study(package, tmp_path):  # noqa: F811
    served = tmp_path / "served"
    shutil.copytree(package, served, ignore=shutil.ignore_patterns("node_modules"))
    (served / "node_modules").symlink_to(package / "node_modules")
    with page_session(served, tmp_path, copy=False, browser=WebKit) as page:
        yield Study(page.driver, page.server, served, page.downloads)


# The table of presses and keys but for the right and middle buttons' rows (below).
WEBKIT_CASES = [case for case in test_page.INPUT_CASES if all(step.name not in ("right", "middle") for step in case.steps)]


@pytest.mark.parametrize("case", WEBKIT_CASES, ids=[case.name for case in WEBKIT_CASES])
def test_presses_and_keys_as_on_the_desktop(page, case):
    test_page.test_presses_and_keys_as_on_the_desktop(page, case)


@pytest.mark.skip(reason="WebKitWebDriver releases every button as the left one: after a right or middle press its "
                         "pointer stays down, and later presses reach the page only as pointer moves")
def test_selection_count_and_button():
    pass
