"""The jsPsych plugin as a study meets it: the package packed from the page's folder,
jsPsych 8 and its plugins installed beside it from npm, served by a static server, run
in Chromium through real presses; the trial's data read back and given to the
collector as the example experiment saves it."""
import json
import re
import shutil
import subprocess
import tarfile
from datetime import datetime, timedelta
from pathlib import Path

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from page_driver import Page, collected, page_session, poll

SOURCE_DIR = Path(__file__).resolve().parents[2]
# What the example loads, as its README installs it.
NPM_PACKAGES = ["jspsych@8", "@jspsych/plugin-preload@2", "@jspsych/plugin-fullscreen@2",
                "@jspsych/plugin-html-button-response@2", "@jspsych/plugin-survey-text@2"]
# Presses, and the order of the eleven they leave: 30 and 2 deselected on the way.
PRESSES = (3, 1, 2, 30, 4, 5, 6, 7, 11, 12, 13, 30, 21, 2, 2)
SELECTED = [3, 1, 4, 5, 6, 7, 11, 12, 13, 21, 2]  # 7 easy, 3 medium, 1 hard


@pytest.fixture(scope="session")
def package(request, tmp_path_factory) -> Path:
    """The packed package unpacked, with jsPsych installed beside it by npm."""
    site = Path(request.config.getoption("--site")).resolve()
    work = tmp_path_factory.mktemp("jspsych")
    packed = subprocess.run(["bash", str(SOURCE_DIR / "web/jspsych/pack.sh"), str(site), str(work / "out")],
                            capture_output=True, text=True)
    assert packed.returncode == 0, f"pack.sh failed:\n{packed.stderr}"
    tgz = Path(packed.stdout.strip().splitlines()[-1])
    assert tgz.name == "jspsych-plugin-tangram-selection-1.0.0.tgz", tgz
    with tarfile.open(tgz) as archive:
        # Only a package's own files: the filter where this Python has it.
        archive.extractall(work, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
    unpacked = work / "package"
    installed = subprocess.run(
        ["npm", "install", "--no-save", "--no-audit", "--no-fund", "--cache", str(work / "npm-cache"), *NPM_PACKAGES],
        cwd=unpacked, capture_output=True, text=True, timeout=600)
    if installed.returncode != 0:
        pytest.fail(f"npm could not install jsPsych from the registry:\n{installed.stderr}", pytrace=False)
    return unpacked


class Study(Page):
    """One participant's session in a jsPsych page."""

    def visit(self, path: str):
        self.driver.get(self.server.url(path))

    def click(self, selector: str, seconds: float = 20):
        found = poll(seconds, lambda: self.driver.find_elements(By.CSS_SELECTOR, selector))
        assert found, f"nothing shows {selector}"
        ActionChains(self.driver).move_to_element(found[0]).click().perform()

    def tangram_rows(self):
        return self.driver.execute_script(
            "return jsPsych.data.get().filter({ trial_type: 'tangram-selection' }).values()")

    def finished(self, seconds: float = 20) -> bool:
        return poll(seconds, lambda: self.driver.execute_script("return window.sessionDone === true"))


@pytest.fixture
def study(package, tmp_path):
    """The package's folder as served (a copy: a test may break its pictures), with
    jsPsych's files beside it."""
    served = tmp_path / "served"
    shutil.copytree(package, served, ignore=shutil.ignore_patterns("node_modules"))
    (served / "node_modules").symlink_to(package / "node_modules")
    with page_session(served, tmp_path, copy=False) as page:
        yield Study(page.driver, page.server, served, page.downloads)


@pytest.fixture
def collect(request):
    """The collector's table rows and its standard error for a data file."""
    collector = request.config.getoption("--collector")
    return lambda data: collected(data, collector)


def test_the_example_experiment_runs_through(study, collect):
    study.visit("example/index.html?participant=P07")
    study.click("#jspsych-fullscreen-btn")
    study.click("#jspsych-html-button-response-btngroup button")
    study.wait_board()
    study.select(*PRESSES)
    assert study.counter() == ("11", "green", True)
    study.press_dalej()
    study.click("#input-0")
    ActionChains(study.driver).send_keys("by their shapes").perform()
    study.click("#jspsych-survey-text-next")
    study.download("tangram_P07.csv", 20)
    saved = study.downloads / "tangram_P07.csv"

    rows = study.tangram_rows()
    assert len(rows) == 1
    row = rows[0]
    assert row["trial_type"] == "tangram-selection" and row["participant"] == "P07"
    lines = row["record"].split("\r\n")
    assert len(lines) == 19 and lines[-1] == "", row["record"]
    assert row["left"] is False and row["error"] is None
    assert row["selected"] == SELECTED
    assert [press["picture"] for press in row["presses"]] == list(PRESSES)
    assert [press["selected"] for press in row["presses"]] == \
        [True, True, True, True, True, True, True, True, True, True, True, False, True, False, True]
    times = [press["time"] for press in row["presses"]]
    assert times == sorted(times) and times[0] >= 0 and times[-1] <= row["rt"]
    assert isinstance(row["rt"], int) and isinstance(row["board_shown"], int) and row["board_shown"] >= 0
    # The record's duration runs from the task clock's start to the confirm press, as
    # board_shown and rt do one after the other, each rounded to the millisecond.
    assert abs(row["board_shown"] + row["rt"] - int(row["duration"])) <= 1, row

    # The collector reads the example's CSV as jsPsych wrote it: one row, each field as
    # the trial's own column has it.
    table, errors = collect(saved)
    assert len(table) == 1, errors
    collected = table[0]
    assert collected["record"] == f"{saved}#trial={row['trial_index']}"
    keys = [key for key in collected if key not in ("record", "started")]
    assert {key: row[key] for key in keys} == {key: collected[key] for key in keys}
    assert (collected["file"], collected["latwe"], collected["srednie"], collected["trudne"]) == ("P07", "7", "3", "1")
    described = study.driver.execute_script("return Object.keys(jsPsychTangramSelection.info.data)")
    assert set(keys) <= set(described), "a record field the plugin's info does not describe"

    answers = study.driver.execute_script(
        "return jsPsych.data.get().filter({ trial_type: 'survey-text' }).values()[0].response")
    assert answers == {"strategy": "by their shapes"}
    assert study.driver.execute_script("return document.fullscreenElement") is None


# A page of the test's own: the timeline's properties, one tangram trial, and a flag
# once the session is over. The module build is loaded as a bundler would resolve it,
# its "jspsych" import given jsPsych's own ParameterType.
TRIAL_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="../node_modules/jspsych/dist/index.browser.js"></script>
<link rel="stylesheet" href="../node_modules/jspsych/css/jspsych.css">
{loader}
</head><body></body></html>
"""
BROWSER_LOADER = """<script src="../dist/index.browser.js"></script>
<script>
const jsPsych = initJsPsych({{ on_finish: () => {{ window.sessionDone = true; }} }});
jsPsych.data.addProperties({properties});
jsPsych.run([Object.assign({{ type: jsPsychTangramSelection }}, {trial})]);
</script>"""
MODULE_LOADER = """<script type="importmap">{{"imports": {{"jspsych": "./jspsych-shim.js"}}}}</script>
<script type="module">
import TangramSelection from "../dist/index.js";
window.jsPsych = initJsPsych({{ on_finish: () => {{ window.sessionDone = true; }} }});
jsPsych.data.addProperties({properties});
jsPsych.run([Object.assign({{ type: TangramSelection }}, {trial})]);
</script>"""


def trial_page(study: Study, build: str = "browser", trial: dict | None = None, properties: dict | None = None):
    folder = study.site / "trial"
    folder.mkdir(exist_ok=True)
    (folder / "jspsych-shim.js").write_text("export const ParameterType = jsPsychModule.ParameterType;\n")
    loader = (BROWSER_LOADER if build == "browser" else MODULE_LOADER).format(
        trial=json.dumps(trial or {}), properties=json.dumps(properties or {}))
    (folder / f"{build}.html").write_text(TRIAL_PAGE.format(loader=loader))
    study.visit(f"trial/{build}.html")


@pytest.mark.parametrize("how, build", [("corner", "browser"), ("Escape", "module")])
def test_leaving_ends_the_trial_without_a_record(study, collect, tmp_path, how, build):
    trial_page(study, build, properties={"subject": "P02"})
    study.wait_board()
    study.select(*SELECTED[:5])
    if how == "Escape":
        study.key("\ue00c")
    else:
        study.press(10, 10)
    assert study.finished()
    row = study.tangram_rows()[0]
    assert (row["left"], row["record"], row["rt"], row["error"]) == (True, None, None, None)
    assert "file" not in row and "duration" not in row
    assert row["selected"] == SELECTED[:5] and len(row["presses"]) == 5
    data = tmp_path / "left.csv"
    data.write_text(study.driver.execute_script("return jsPsych.data.get().csv()"), encoding="utf-8")
    table, errors = collect(data)
    assert table == [] and "the participant left without a record" in errors, errors


@pytest.mark.parametrize("trial, properties, file", [
    ({"allow_leave": False, "prefix": "LAB-3"}, {"subject": "P02"}, "LAB-3"),
    ({}, {"participant": "A", "subject_id": "B", "participant_id": "C"}, "B"),
    ({}, {"participant_id": 42}, "42"),
])
def test_the_record_names_the_prefix_and_the_ways_out_can_be_closed(study, trial, properties, file):
    trial_page(study, "browser", trial, properties)
    study.wait_board()
    study.select(*SELECTED)
    if trial.get("allow_leave") is False:
        study.key("\ue00c")
        study.press(10, 10)
        assert study.counter() == ("11", "green", True), "a way out closed by allow_leave left the board"
        assert study.tangram_rows() == []
    study.press_dalej()
    assert study.finished()
    row = study.tangram_rows()[0]
    assert (row["file"], row["left"]) == (file, False)
    assert row["record"].split("\r\n")[2] == "file          :\t" + file


def test_without_a_participant_code_the_prefix_is_the_clock_s(study):
    trial_page(study, "browser")
    study.wait_board()
    study.select(*SELECTED)
    study.press_dalej()
    assert study.finished()
    row = study.tangram_rows()[0]
    # The prefix is the clock's to the second, read just before the task's start.
    named = re.fullmatch(r".+_(\d{8}_\d{6})", row["file"])
    assert named, row["file"]
    prefix_time = datetime.strptime(named.group(1), "%Y%m%d_%H%M%S")
    started = datetime.strptime(row["date"] + " " + row["time"], "%Y.%m.%d %H:%M:%S.%f")
    assert timedelta(0) <= started - prefix_time < timedelta(seconds=2), row


def cut_png(path: Path):
    path.write_bytes(path.read_bytes()[:300])


def missing(path: Path):
    path.unlink()


@pytest.mark.parametrize("damage, words", [
    (cut_png, "Cannot show the picture tangram/tangram05.png: damaged PNG picture"),
    (missing, "Cannot show the picture tangram/tangram05.png: there is no such file."),
])
def test_a_picture_that_cannot_be_shown_ends_the_trial_with_the_box_s_words(study, collect, tmp_path, damage,
                                                                            words):
    """The pictures parameter names the study's own folder; one of its pictures is
    damaged or missing. The box shows first, the board never; closing it ends the
    trial with its words as the error."""
    own = study.site / "own-pictures"
    shutil.copytree(study.site / "dist/tangram", own)
    damage(own / "tangram05.png")
    trial_page(study, "browser", {"pictures": "../own-pictures/"})
    message = study.error_box(20)
    assert message and message.startswith(words), message
    hidden = "return getComputedStyle(document.getElementById('pn_main')).visibility"
    assert study.driver.execute_script(hidden) == "hidden"
    assert study.tangram_rows() == [], "the trial ended before the box was closed"
    study.close_error_box()
    assert study.finished()
    row = study.tangram_rows()[0]
    assert (row["error"], row["left"], row["record"], row["board_shown"]) == (message, False, None, None)
    data = tmp_path / "error.csv"
    data.write_text(study.driver.execute_script("return jsPsych.data.get().csv()"), encoding="utf-8")
    table, errors = collect(data)
    assert table == [] and "no record" in errors, errors


def test_a_core_that_cannot_load_ends_the_trial_saying_so(study):
    (study.site / "dist/tangram-core.wasm").unlink()
    trial_page(study, "browser")
    assert study.finished()
    row = study.tangram_rows()[0]
    assert row["error"].startswith("The task cannot run in this browser: "), row
    assert (row["left"], row["record"], row["presses"]) == (False, None, [])


ENGLISH = {"easy": "Easy", "medium": "Medium", "hard": "Hard", "prompt": "Select 11 pictures.   Selected:",
           "button": "NEXT >>", "too_small": "The window is too small: make it larger."}


def test_texts_in_the_participant_s_language_and_the_board_s_scale_in_a_small_window(study):
    """A laptop's window at 125 %: the board scaled to fit, the texts given, the
    record's keys and values as always; too small a window says so in the same
    language until it grows back."""
    study.resize(1094, 560)
    trial_page(study, "browser", {"texts": ENGLISH}, {"subject": "P03"})
    study.wait_board()
    shown = study.driver.execute_script(
        "return ['Label1', 'Label2', 'Label3', 'Label4', 'bt_dalej'].map((id) => document.getElementById(id).textContent)")
    assert shown == ["Easy", "Medium", "Hard", "Select 11 pictures.   Selected:", "NEXT >>"]
    study.select(*range(1, 31))
    assert study.counter() == ("30", "red", False)
    study.select(*(n for n in range(1, 31) if n not in SELECTED))
    study.resize(1000, 340)
    too_small = "const t = document.getElementById('too-small'); return t && !t.hidden ? t.innerText : null"
    assert poll(5, lambda: study.driver.execute_script(too_small)) == ENGLISH["too_small"]
    study.resize(1094, 560)
    study.wait_board()
    assert study.counter() == ("11", "green", True)
    study.press_dalej()
    assert study.finished()
    row = study.tangram_rows()[0]
    assert row["board_scale"] == round(560 / 705, 3)
    assert (row["file"], row["latwe"], row["srednie"], row["trudne"]) == ("P03", "7", "3", "1")
    assert row["record"].split("\r\n")[15] == "latwe         :\t7"


def test_the_board_at_its_designed_size_has_scale_one(study):
    trial_page(study, "browser", properties={"subject": "P04"})
    study.wait_board()
    study.select(*SELECTED)
    study.press_dalej()
    assert study.finished()
    assert study.tangram_rows()[0]["board_scale"] == 1
