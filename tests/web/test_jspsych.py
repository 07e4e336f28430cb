"""The jsPsych plugin as a study meets it: the package packed from the page's folder,
jsPsych 8 and its plugins installed beside it from npm, served by a static server, run
in Chromium through real presses; the trial's data read back and given to the
collector as the example experiment saves it."""
import json
import os
import re
import shutil
import subprocess
import tarfile
import threading
from datetime import datetime, timedelta, timezone
from pathlib import Path
from zoneinfo import ZoneInfo

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from board_layout import PANEL_DESIGN, picture_name
from page_driver import Page, StaticServer, _QuietHandler, collected, made_once, page_session, poll
from test_alike import pressed_on_the_desktop

SOURCE_DIR = Path(__file__).resolve().parents[2]
# Presses, and the order of the eleven they leave: 30 and 2 deselected on the way.
PRESSES = (3, 1, 2, 30, 4, 5, 6, 7, 11, 12, 13, 30, 21, 2, 2)
SELECTED = [3, 1, 4, 5, 6, 7, 11, 12, 13, 21, 2]  # 7 easy, 3 medium, 1 hard


@pytest.fixture(scope="session")
def tarball(request, tmp_path_factory) -> Path:
    """The package as pack.sh makes it from the page's folder."""
    site = Path(request.config.getoption("--site")).resolve()

    def pack(work: Path) -> Path:
        packed = subprocess.run(["bash", str(SOURCE_DIR / "web/jspsych/pack.sh"), str(site), str(work)],
                                capture_output=True, text=True)
        assert packed.returncode == 0, f"pack.sh failed:\n{packed.stderr}"
        return Path(packed.stdout.strip().splitlines()[-1])

    tgz = made_once(tmp_path_factory, "packed", pack)
    assert tgz.name == "jspsych-plugin-tangram-selection-1.0.0.tgz", tgz
    return tgz


# jsPsych, its plugins, its test harness and the bundlers, as setup installed them
# (npm ci in web/jspsych, pinned by its lock file): the suite fetches nothing.
NODE_MODULES = SOURCE_DIR / "web/jspsych/node_modules"


@pytest.fixture(scope="session")
def node_modules() -> Path:
    if not (NODE_MODULES / "jspsych/package.json").is_file():
        pytest.fail(f"no {NODE_MODULES}: run npm ci in web/jspsych (scripts/setup.sh --web does)", pytrace=False)
    return NODE_MODULES


@pytest.fixture(scope="session")
def package(tarball, node_modules, tmp_path_factory) -> Path:
    """The packed package unpacked, with jsPsych and its plugins beside it."""
    work = tmp_path_factory.mktemp("jspsych")
    with tarfile.open(tarball) as archive:
        # Only a package's own files: the filter where this Python has it.
        archive.extractall(work, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
    unpacked = work / "package"
    (unpacked / "node_modules").symlink_to(node_modules)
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


def test_the_example_experiment_runs_through(request, study, collect, tmp_path):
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
    # board_shown and rt do one after the other.
    assert row["board_shown"] + row["rt"] == row["duration"], row
    # The record's numbers are numbers, for jsPsych's own helpers; the rest is text.
    for key in ("screen_no", "screen_x", "screen_y", "screen_fr", "duration", "latwe", "srednie", "trudne"):
        assert type(row[key]) is int, (key, row[key])
    for key in ("date", "time", "file", "soft", "soft_ver", "soft_date", "compname", "compmac", "username"):
        assert type(row[key]) is str, (key, row[key])
    sums = study.driver.execute_script(
        "const d = jsPsych.data.get().filter({ trial_type: 'tangram-selection' });"
        "return [d.select('latwe').sum(), d.select('srednie').sum(), d.select('trudne').sum(),"
        " d.select('duration').mean()]")
    assert sums == [7, 3, 1, row["duration"]]
    assert row["simulated"] is False and row["record"].split("\r\n")[11] == "compmac       :\t"

    # The collector reads the example's CSV as jsPsych wrote it: one row, each field as
    # the trial's own column has it.
    table, errors = collect(saved)
    assert len(table) == 1, errors
    collected = table[0]
    assert collected["record"] == f"{saved}#trial={row['trial_index']}"
    keys = [key for key in collected if key not in ("record", "started", "selected", "presses")]
    assert {key: str(row[key]) for key in keys} == {key: collected[key] for key in keys}
    assert (collected["file"], collected["latwe"], collected["srednie"], collected["trudne"]) == ("P07", "7", "3", "1")
    assert (collected["selected"], collected["presses"]) == (" ".join(map(str, SELECTED)), str(len(PRESSES)))
    described = study.driver.execute_script("return Object.keys(jsPsychTangramSelection.info.data)")
    assert set(keys) <= set(described), "a record field the plugin's info does not describe"

    # The Linux program pressed the same way gives the same selection, its presses in
    # the same order, through its press log.
    program = request.config.getoption("--task-linux")
    if program:
        desktop = tmp_path / "desktop"
        desktop.mkdir()
        shutil.copytree(SOURCE_DIR / "tangram", desktop / "tangram")
        pressed_on_the_desktop(Path(program).resolve(), desktop, PRESSES)
        rows, errors = collect(desktop)
        assert len(rows) == 1, errors
        assert (rows[0]["selected"], rows[0]["presses"]) == (collected["selected"], collected["presses"])
        long_tables = {}
        for name, path in (("desktop", desktop), ("trial", saved)):
            out = tmp_path / f"{name}-presses.csv"
            subprocess.run([request.config.getoption("--collector"), str(path), "--presses", str(out)],
                           capture_output=True, check=True)
            long_tables[name] = [line.split(",")[1:] for line in out.read_text().splitlines()[1:]]
        # The same rows but for the times, which are each session's own.
        assert [row[:1] + row[2:] for row in long_tables["desktop"]] == \
            [row[:1] + row[2:] for row in long_tables["trial"]], long_tables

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
    # No file is written: a code is kept as typed, whatever a file name could not hold,
    # control characters as "?" as in every record.
    ({}, {"subject": "K/7"}, "K/7"),
    ({"prefix": " a/b\\c:*?\u202e\t.~ "}, {}, " a/b\\c:*?\u202e?.~ "),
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
    (missing, "Cannot show the picture tangram/tangram05.png: it could not be fetched from "
              "http://127.0.0.1:{port}/own-pictures/tangram05.png: the server answered 404 File not found."),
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
    assert message and message.startswith(words.format(port=study.server.port)), message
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


@pytest.mark.parametrize("file", ["tangram-core.js", "Unit1.css"])
def test_a_missing_file_of_the_plugin_s_stops_the_trial_in_a_box_naming_it(study, file):
    (study.site / "dist" / file).unlink()
    trial_page(study, "browser")
    message = study.error_box(20)
    assert message and message.startswith("The plugin's files were not found at " + study.server.url("dist/")), message
    assert study.server.url("dist/" + file) in message, message
    said = [entry["message"] for entry in study.driver.get_log("browser") if entry["level"] == "SEVERE"]
    assert any("tangram-selection: The plugin's files were not found" in line for line in said), said
    assert study.tangram_rows() == [], "the trial ended before the box was closed"
    study.close_error_box()
    assert study.finished()
    row = study.tangram_rows()[0]
    assert (row["error"], row["left"], row["record"], row["presses"]) == (message, False, None, [])


# A page of the test's own whose script builds the timeline: jsPsych, its preload
# plugin and the tangram plugin loaded; script ends by running or simulating it.
SESSION_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="../node_modules/jspsych/dist/index.browser.js"></script>
<script src="../node_modules/@jspsych/plugin-preload/dist/index.browser.js"></script>
<script src="../dist/index.browser.js"></script>
<link rel="stylesheet" href="../node_modules/jspsych/css/jspsych.css">
</head><body><script>
const jsPsych = initJsPsych({{ on_finish: () => {{ window.sessionDone = true; }} }});
const own = Array.from({{ length: 30 }}, (_, i) => "../own/tangram" + String(i + 1).padStart(2, "0") + ".png");
{script}
</script></body></html>
"""


def session_page(study: Study, script: str, own_pictures: bool = False):
    if own_pictures:
        shutil.copytree(study.site / "dist/tangram", study.site / "own")
    folder = study.site / "trial"
    folder.mkdir(exist_ok=True)
    (folder / "session.html").write_text(SESSION_PAGE.format(script=script))
    study.visit("trial/session.html")


def saved_data(study: Study, path: Path) -> Path:
    path.write_text(study.driver.execute_script("return jsPsych.data.get().json()"), encoding="utf-8")
    return path


def check_record(row: dict):
    """A whole record whose own fields, and the trial's times, agree with the data."""
    lines = row["record"].split("\r\n")
    assert len(lines) == 19 and lines[-1] == "", row["record"]
    assert lines[14] == "duration      :\t" + str(row["duration"]).rjust(7), lines[14]
    assert row["latwe"] + row["srednie"] + row["trudne"] == 11 == len(set(row["selected"]))
    assert row["board_shown"] >= 0 and row["board_shown"] + row["rt"] == row["duration"], row
    times = [press["time"] for press in row["presses"]]
    assert times == sorted(times) and 0 <= times[0] and times[-1] <= row["rt"], row


# Presses given to the simulation: 9 deselected on the way; the eleven it leaves.
GIVEN_PRESSES = [{"picture": n, "time": 40 + 15 * k} for k, n in enumerate((2, 9, 4, 9, 6, 8, 12, 14, 16, 18, 22, 26, 29))]
GIVEN_SELECTED = [2, 4, 6, 8, 12, 14, 16, 18, 22, 26, 29]


@pytest.mark.parametrize("mode, given", [
    ("data-only", None),
    ("data-only", {"presses": GIVEN_PRESSES, "rt": 900, "board_shown": 20}),
    ("visual", {"presses": GIVEN_PRESSES, "rt": 900}),
    ("visual", {"selected": GIVEN_SELECTED[:5] + GIVEN_SELECTED[5:]}),
])
def test_simulation_makes_a_record_marked_as_simulated(study, collect, tmp_path, mode, given):
    """jsPsych's simulation in both modes ends the trial with a record the core made,
    marked in its compmac and in the data, which the collector names."""
    options = {"data": given} if given else {}
    session_page(study, f"""jsPsych.data.addProperties({{ participant: "SIM1" }});
jsPsych.simulate([{{ type: jsPsychTangramSelection, simulation_options: {json.dumps(options)} }}], "{mode}");""")
    assert study.finished(60)
    row = study.tangram_rows()[0]
    assert (row["simulated"], row["left"], row["error"], row["file"]) == (True, False, None, "SIM1"), row
    check_record(row)
    assert row["compmac"] == "simulated" and row["record"].split("\r\n")[11] == "compmac       :\tsimulated"
    if given and "presses" in given:
        assert row["selected"] == GIVEN_SELECTED
        assert [press["picture"] for press in row["presses"]] == [press["picture"] for press in GIVEN_PRESSES]
    if given and "selected" in given:
        assert row["selected"] == GIVEN_SELECTED
    if mode == "data-only" and given:
        # The simulated clock's times, exactly.
        assert (row["board_shown"], row["rt"], row["duration"]) == (20, 900, 920)
        assert [press["time"] for press in row["presses"]] == [press["time"] for press in GIVEN_PRESSES]
    if mode == "visual":
        assert study.driver.find_elements(By.ID, "pn_main") == [], "the board stayed after the trial"
    table, errors = collect(saved_data(study, tmp_path / "simulated.json"))
    assert len(table) == 1 and table[0]["compmac"] == "simulated", errors
    assert f"simulated.json#trial={row['trial_index']}: simulated by jsPsych, no participant's" in errors, errors


def test_the_times_add_up_in_every_trial_and_the_pictures_are_fetched_once(study):
    """Many trials through the real board, each pressed through the page's own events:
    board_shown and rt from the same clock readings as the record's duration."""
    session_page(study, """const presses = (k) => Array.from({ length: 11 }, (_, i) => ({ picture: 1 + (i * 7 + k) % 30,
                                                              time: 3 + i * (k % 4 + 1) + (k % 3) * 0.37 }));
jsPsych.simulate(Array.from({ length: 24 }, (_, k) => ({ type: jsPsychTangramSelection,
  simulation_options: { data: { presses: presses(k), rt: 60 + k } } })), "visual");""")
    assert study.finished(120)
    rows = study.tangram_rows()
    assert len(rows) == 24
    for row in rows:
        check_record(row)
    fetched = study.driver.execute_script(
        "return performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/tangram01.png')).length")
    assert fetched == 1, "the pictures were fetched again for a later trial"


def console_warnings(study: Study) -> list[str]:
    return [entry["message"] for entry in study.driver.get_log("browser") if entry["level"] == "WARNING"]


@pytest.mark.parametrize("timeline, shown, warned", [
    # The thirty addresses, which the automatic preload fetches.
    ('[{ type: jsPsychPreload, auto_preload: true }, { type: jsPsychTangramSelection, pictures: own }]', "own", False),
    # A folder without its trailing slash is the folder.
    ('[{ type: jsPsychPreload, images: own }, { type: jsPsychTangramSelection, pictures: "../own" }]', "own", False),
    # The study's own pictures preloaded, the trial's left unset: the samples show, and the console says so.
    ('[{ type: jsPsychPreload, images: own }, { type: jsPsychTangramSelection }]', "dist/tangram", True),
])
def test_the_pictures_come_from_an_array_or_a_folder_and_a_preload_of_others_is_told(study, timeline, shown, warned):
    session_page(study, f"""jsPsych.simulate({timeline}, "visual");""", own_pictures=True)
    assert study.finished(60)
    row = study.tangram_rows()[0]
    check_record(row)
    names = study.driver.execute_script(
        "return performance.getEntriesByType('resource').map((e) => [e.name, e.initiatorType])")
    base = study.server.url(shown + "/")
    for n in range(1, 31):
        address = base + picture_name(n)
        assert [address, "fetch"] in names or [address, "img"] in names, f"{address} never fetched: {names}"
    if "auto_preload" in timeline:
        assert all([base + picture_name(n), "img"] in names for n in range(1, 31)), "preload fetched no picture"
    said = [message for message in console_warnings(study) if "tangram-selection: " in message]
    assert bool(said) == warned, said
    if warned:
        assert study.server.url("dist/tangram/tangram01.png") in said[0] and "own/tangram" in said[0], said


@pytest.mark.parametrize("zone", ["America/New_York", "Asia/Kolkata", "Europe/Warsaw"])
def test_the_participant_s_offset_from_utc_goes_into_the_data_and_the_table(study, collect, tmp_path, zone):
    study.driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": zone})
    session_page(study, """jsPsych.simulate([{ type: jsPsychTangramSelection }], "data-only");""")
    assert study.finished()
    row = study.tangram_rows()[0]
    started = datetime.strptime(row["date"] + " " + row["time"], "%Y.%m.%d %H:%M:%S.%f")
    offset = ZoneInfo(zone).utcoffset(started)
    assert row["utc_offset"] == offset // timedelta(minutes=1), row
    # The browser may name the zone by an older alias (Asia/Calcutta).
    assert ZoneInfo(row["time_zone"]).utcoffset(started) == offset, row
    # The record's local time less the offset is the moment in UTC.
    assert abs(started - offset - datetime.now(timezone.utc).replace(tzinfo=None)) < timedelta(minutes=1)
    table, errors = collect(saved_data(study, tmp_path / "zone.json"))
    assert [line["utc_offset"] for line in table] == [str(row["utc_offset"])], errors


def readme_blocks(language: str, under: str) -> list[str]:
    """The code blocks of one language in a section of the package's README."""
    readme = (SOURCE_DIR / "web/jspsych/README.md").read_text()
    section = readme.split("\n## " + under + "\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(rf"^```{language}\n(.*?)^```$", section, re.M | re.S)


def test_the_readme_s_example_runs_as_written_in_a_fresh_folder(tarball, tmp_path):
    """Its install line, its script tags and its example, nothing else: every plugin the
    example uses comes with the line."""
    study = tmp_path / "study"
    study.mkdir()
    shutil.copy(tarball, study)
    install = readme_blocks("sh", "Loading")[0].strip()
    assert install.startswith("npm install ") and tarball.name in install, install
    # From the packages setup's npm ci left in npm's cache: nothing is fetched.
    done = subprocess.run([*install.split(), "--offline", "--no-audit", "--no-fund"],
                          cwd=study, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    tags = readme_blocks("html", "Loading")[0]
    example = readme_blocks("js", "Example")[0]
    (study / "index.html").write_text(f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n{tags}</head>"
                                      f"<body><script>\n{example}</script></body></html>\n")
    with page_session(study, tmp_path, copy=False) as page:
        session = Study(page.driver, page.server, study, page.downloads)
        session.visit("index.html?participant=P11")
        session.click("#jspsych-fullscreen-btn")
        session.click("#jspsych-html-button-response-btngroup button")
        session.wait_board()
        session.select(*SELECTED)
        session.press_dalej()
        session.download("tangram.csv", 20)
        rows = session.tangram_rows()
        assert [(row["file"], row["latwe"], row["srednie"], row["trudne"]) for row in rows] == [("P11", 7, 3, 1)]
        names = session.driver.execute_script(
            "return performance.getEntriesByType('resource').filter((e) => e.initiatorType === 'img')"
            ".map((e) => e.name)")
        base = session.server.url("node_modules/jspsych-plugin-tangram-selection/dist/tangram/")
        assert all(base + picture_name(n) in names for n in range(1, 31)), names
        assert not [message for message in console_warnings(session) if "tangram-selection: " in message]


@pytest.mark.parametrize("script, words, box", [
    ('jsPsych.run([{ type: jsPsychTangramSelection, pictures: own.slice(1) }]);',
     "The trial's pictures parameter holds 29 addresses; the task takes the thirty pictures' addresses in order"
     " (1-10 easy, 11-20 medium, 21-30 hard), or a folder's address.", True),
    ('jsPsych.simulate([{ type: jsPsychTangramSelection, simulation_options: { data: { selected: [1, 2, 3] } } }],'
     ' "data-only");', "The simulated presses leave 3 pictures selected, not eleven.", False),
])
def test_a_trial_given_what_cannot_be_ends_saying_so(study, script, words, box):
    session_page(study, script)
    if box:
        assert study.error_box(20) == words
        assert study.tangram_rows() == [], "the trial ended before the box was closed"
        study.close_error_box()
    assert study.finished()
    row = study.tangram_rows()[0]
    assert (row["error"], row["record"], row["left"]) == (words, None, False), row
    said = [entry["message"] for entry in study.driver.get_log("browser") if entry["level"] == "SEVERE"]
    assert any("tangram-selection: " + words[:40] in line for line in said), said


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
    assert row["board_scale"] == round(560 / PANEL_DESIGN.height, 3)
    assert (row["file"], row["latwe"], row["srednie"], row["trudne"]) == ("P03", 7, 3, 1)
    assert row["record"].split("\r\n")[15] == "latwe         :\t7"


def test_the_board_at_its_designed_size_has_scale_one(study):
    trial_page(study, "browser", properties={"subject": "P04"})
    study.wait_board()
    study.select(*SELECTED)
    study.press_dalej()
    assert study.finished()
    assert study.tangram_rows()[0]["board_scale"] == 1


# An experiment that imports the plugin, bundled as a study's own build would bundle it.
BUNDLED_MAIN = """import {{ initJsPsych }} from "jspsych";
import jsPsychTangramSelection from "jspsych-plugin-tangram-selection";
{files}
window.jsPsych = initJsPsych({{ on_finish: () => {{ window.sessionDone = true; }} }});
jsPsych.data.addProperties({{ participant: "B01" }});
jsPsych.run([{{ type: jsPsychTangramSelection }}]);
"""
ROLLUP_CONFIG = """import commonjs from "@rollup/plugin-commonjs";
import { nodeResolve } from "@rollup/plugin-node-resolve";
export default { input: "main.js", output: { file: "out/bundle.js", format: "iife" },
                 plugins: [nodeResolve({ browser: true }), commonjs()] };
"""
BUNDLERS = {
    "esbuild-iife": (["esbuild", "main.js", "--bundle", "--outfile=out/bundle.js"], "script"),
    "esbuild-esm": (["esbuild", "main.js", "--bundle", "--format=esm", "--outfile=out/bundle.js"], "module"),
    "rollup": (["rollup", "--config", "rollup.config.mjs", "--silent"], "script"),
    "webpack": (["webpack", "--mode", "production", "--entry", "./main.js", "--output-path", "out",
                 "--output-filename", "bundle.js"], "script"),
}


def bundled_study(study: Study, node_modules: Path, bundler: str, copied: bool):
    """The study's folder: its experiment bundled with the plugin installed as npm
    installs it; copied: the README's one step, the package's dist/ copied beside the
    page and named to the plugin."""
    folder = study.site / "bundled"
    modules = folder / "node_modules"
    modules.mkdir(parents=True)
    for name in ("jspsych", "@jspsych", "@rollup", "esbuild", "rollup", "webpack", "webpack-cli", ".bin"):
        (modules / name).symlink_to(node_modules / name)
    plugin = modules / "jspsych-plugin-tangram-selection"
    shutil.copytree(study.site, plugin, ignore=shutil.ignore_patterns("node_modules", "bundled", "trial"))
    files = 'jsPsychTangramSelection.files = "tangram-selection/";' if copied else ""
    (folder / "main.js").write_text(BUNDLED_MAIN.format(files=files))
    (folder / "rollup.config.mjs").write_text(ROLLUP_CONFIG)
    command, kind = BUNDLERS[bundler]
    built = subprocess.run([str(modules / ".bin" / command[0]), *command[1:]], cwd=folder, capture_output=True,
                           text=True, timeout=300, env={**os.environ, "NODE_PATH": str(node_modules)})
    assert built.returncode == 0, f"{bundler} failed:\n{built.stdout}\n{built.stderr}"
    if copied:
        shutil.copytree(plugin / "dist", folder / "out/tangram-selection")
    script = '<script src="bundle.js"></script>' if kind == "script" else '<script type="module" src="bundle.js"></script>'
    (folder / "out/index.html").write_text(f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>"
                                           f"<body>{script}</body></html>\n")
    study.visit("bundled/out/index.html")


@pytest.mark.parametrize("bundler", list(BUNDLERS))
def test_a_bundled_experiment_runs_to_a_record_with_the_readme_s_one_step(study, node_modules, bundler):
    bundled_study(study, node_modules, bundler, copied=True)
    study.wait_board()
    study.select(*SELECTED)
    study.press_dalej()
    assert study.finished()
    row = study.tangram_rows()[0]
    check_record(row)
    assert (row["file"], row["error"]) == ("B01", None), row


@pytest.mark.parametrize("bundler", ["esbuild-iife", "esbuild-esm"])
def test_a_bundle_without_the_plugin_s_files_says_where_they_were_looked_for(study, node_modules, bundler):
    bundled_study(study, node_modules, bundler, copied=False)
    message = study.error_box(20)
    assert message and "jsPsychTangramSelection.files" in message and "dist/" in message, message
    if bundler == "esbuild-esm":
        assert message.startswith("The plugin's files were not found at " + study.server.url("bundled/out/")), message
    said = [entry["message"] for entry in study.driver.get_log("browser") if entry["level"] == "SEVERE"]
    assert any("tangram-selection: The plugin's files" in line for line in said), said
    study.close_error_box()
    assert study.finished()
    assert study.tangram_rows()[0]["error"] == message


class _CountingHandler(_QuietHandler):
    """The static server's handler, noting every request's path."""
    asked: list

    def do_GET(self):
        self.asked.append(self.path)
        super().do_GET()


def test_pictures_the_preload_fetched_are_not_fetched_again(package, tmp_path):
    """The server sees each picture asked for once: the trial reads the preload's from
    the browser's cache, straight after it and in the next trial."""
    served = tmp_path / "served"
    shutil.copytree(package, served, ignore=shutil.ignore_patterns("node_modules"))
    (served / "node_modules").symlink_to(package / "node_modules")
    asked = []
    handler = type("Counting", (_CountingHandler,), {"asked": asked})
    serve = lambda folder: StaticServer(folder, lambda *args: handler(*args, directory=str(folder)))  # noqa: E731
    with page_session(served, tmp_path, serve=serve, copy=False) as page:
        study = Study(page.driver, page.server, served, page.downloads)
        session_page(study, """jsPsych.run([{ type: jsPsychPreload, images: own },
  { type: jsPsychTangramSelection, pictures: own }, { type: jsPsychTangramSelection, pictures: "../own/" }]);""",
                     own_pictures=True)
        for _ in range(2):
            study.wait_board()
            study.select(*SELECTED)
            study.press_dalej()
        assert study.finished()
        assert [row["error"] for row in study.tangram_rows()] == [None, None]
    pictures = [path for path in asked if path.startswith("/own/")]
    assert sorted(pictures) == [f"/own/{picture_name(n)}" for n in range(1, 31)], pictures


def test_the_plugin_s_files_load_only_once_the_page_has_shown(study):
    """Nothing of the plugin's own takes bandwidth from the study's first screen: its
    core, stylesheet and fonts are asked for after the page's load event."""
    trial_page(study, "browser")
    study.wait_board()
    starts = study.driver.execute_script("""
const load = performance.getEntriesByType('navigation')[0].loadEventStart;
return performance.getEntriesByType('resource').filter((e) => /tangram-core|Unit1\\.css|TangramSans/.test(e.name))
  .map((e) => [e.name, e.startTime - load]);""")
    assert len(starts) >= 3 and all(after >= 0 for _, after in starts), starts


class _SlowCoreHandler(_QuietHandler):
    """The static server's handler, holding back the core's WebAssembly a while."""
    held: threading.Event

    def do_GET(self):
        if self.path.endswith("tangram-core.wasm"):
            self.held.wait(20)
        super().do_GET()


def test_a_trial_before_the_plugin_s_files_came_shows_the_loading_line_on_black(package, tmp_path):
    served = tmp_path / "served"
    shutil.copytree(package, served, ignore=shutil.ignore_patterns("node_modules"))
    (served / "node_modules").symlink_to(package / "node_modules")
    held = threading.Event()
    handler = type("Slow", (_SlowCoreHandler,), {"held": held})
    serve = lambda folder: StaticServer(folder, lambda *args: handler(*args, directory=str(folder)))  # noqa: E731
    try:
        with page_session(served, tmp_path, serve=serve, copy=False) as page:
            study = Study(page.driver, page.server, served, page.downloads)
            trial_page(study, "browser", {"texts": {"loading_task": "Loading the task"}})
            shown = poll(10, lambda: study.driver.execute_script("""
const line = [...document.querySelectorAll('#jspsych-content div')].find((e) => e.textContent === 'Loading the task');
return line ? getComputedStyle(line).backgroundColor : null"""))
            assert shown == "rgb(0, 0, 0)", shown
            held.set()
            study.wait_board()
            study.select(*SELECTED)
            study.press_dalej()
            assert study.finished()
            assert study.tangram_rows()[0]["error"] is None
    finally:
        held.set()


@pytest.mark.parametrize("button, smaller, named", [("NEXT >>", False, False), ("NEXT PAGE >>", True, False),
                                                    ("CONTINUE TO THE NEXT PART >>", True, True)])
def test_a_long_text_is_fitted_to_its_place_or_named(study, button, smaller, named):
    trial_page(study, "browser", {"texts": {"button": button}})
    study.wait_board()
    fits, size = study.driver.execute_script(
        "const b = document.getElementById('bt_dalej');"
        "return [b.scrollWidth <= b.clientWidth && b.scrollHeight <= b.clientHeight, b.style.fontSize]")
    said = [message for message in console_warnings(study) if "the text button" in message]
    assert (fits, bool(size), bool(said)) == (not named, smaller, named), (fits, size, said)
