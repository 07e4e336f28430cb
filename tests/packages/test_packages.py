"""The Windows zip and the Debian package, checked as a lab uses them."""

from __future__ import annotations

import gzip
import json
import os
import re
import shutil
import subprocess
import zipfile
from pathlib import Path

import openpyxl
import pytest

from board_layout import FRAME_PEN, picture_name
from conftest import VERSION, e2e

SAMPLE_PICTURES = {picture_name(n) for n in range(1, 31)}
BOARD_SPOTS = {
    "window, black": (5, 5),
    "panel, grey": (e2e.PANEL_X + 4, e2e.PANEL_Y + 40),
    "first frame, silver": tuple(v - FRAME_PEN for v in e2e.tile_xy(1)),
}


def files_in(folder: Path) -> set[str]:
    return {str(p.relative_to(folder)) for p in folder.rglob("*")}


def expect_sample_board_then_escape(run, timeout: float) -> None:
    """The board of the sample pictures shows (its fixed spots checked), and
    Escape ends the program with exit 0, leaving its folder as it was."""
    before = files_in(run.workdir)
    shot = run.wait_board(timeout, steady=True)
    seen = {name: shot.px(*xy) for name, xy in BOARD_SPOTS.items()}
    r, g, b = seen["panel, grey"]
    assert seen["window, black"] == e2e.BLACK, seen
    assert r == g == b and 128 <= r < 255, f"panel not grey: {seen}"
    assert seen["first frame, silver"] == e2e.SILVER, seen
    # Every picture drawn: no tile is left the panel's plain colour.
    for n in range(1, 31):
        x, y = e2e.tile_xy(n)
        assert len(set(shot.region(x, y, 100, 100))) > 1, f"picture {n} not drawn"
    run.wait_keys()
    run.key("Escape")
    assert run.wait_exit(timeout=20) == 0
    assert files_in(run.workdir) == before


# ------------------------------------------------------------------ zip --
def test_zip_holds_one_folder_with_the_programs_pictures_and_texts(zip_path):
    folder = f"tangram-task-{VERSION}-windows-x64/"
    names = zipfile.ZipFile(zip_path).namelist()
    files = {n[len(folder):] for n in names if n.startswith(folder) and not n.endswith("/")}
    assert all(n.startswith(folder) for n in names), names
    assert files == {"tangram-task.exe", "tangram-records.exe", "tangram-check.exe", "README.txt", "LICENCE.txt"} \
        | {f"tangram/{p}" for p in SAMPLE_PICTURES}, sorted(files)
    # Each library compiled into the programs under its own licence.
    licence = zipfile.ZipFile(zip_path).read(folder + "LICENCE.txt").decode("utf-8", "replace")
    for library in ("libpng", "libjpeg-turbo", "giflib", "zlib", "libxlsxwriter"):
        assert f"==== {library} ====" in licence, f"LICENCE.txt lacks {library}'s notice"


def test_zip_guide_reads_on_windows_and_covers_a_session(unzipped, deb_path, tmp_path):
    guide = (unzipped / "README.txt").read_bytes()
    assert b"\r\n" in guide and b"\n" not in guide.replace(b"\r\n", b""), "not CR LF text throughout"
    text = guide.decode("ascii")
    # Written once, shipped twice: the Debian package's README is the same guide.
    subprocess.run(["dpkg-deb", "-x", str(deb_path), str(tmp_path)], check=True)
    assert (tmp_path / "usr/share/doc/tangram-task/README").read_text() == text.replace("\r\n", "\n")
    for needed in (VERSION, "tangram-check.exe file=P01", "tangram-task.exe file=P01",
                   "tangram-records.exe . -o results.csv",
                   "tangram01.png", "working folder", "duration    milliseconds", "100 x 100",
                   "Cannot save the result record", "hidden corner", "tangram-task file=P01"):
        assert needed in text, f"guide does not say {needed!r}"


def test_zip_programs_are_stripped(unzipped):
    for exe in ("tangram-task.exe", "tangram-records.exe", "tangram-check.exe"):
        sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", str(unzipped / exe)],
                                  capture_output=True, text=True, check=True).stdout
        assert ".debug_" not in sections, f"{exe} carries debug information"
        symbols = subprocess.run(["x86_64-w64-mingw32-nm", str(unzipped / exe)], capture_output=True, text=True)
        assert "no symbols" in symbols.stderr, f"{exe} carries a symbol table"


def test_zip_task_carries_its_icon(unzipped):
    """Explorer and the taskbar show the exe's first icon group, else a blank one."""
    listing = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(unzipped / "tangram-task.exe")],
                             capture_output=True, text=True, check=True).stdout
    # Resource types are the directory's top level: RT_GROUP_ICON is 14.
    assert re.search(r"^\w+   Entry: ID: 0x00000e,", listing, re.M), "tangram-task.exe has no icon group"


def test_zip_program_shows_the_sample_board_under_wine(unzipped, run_program):
    # Started in its own folder, as a double-click starts it.
    run = run_program("windows", unzipped / "tangram-task.exe", unzipped)
    run.start([])
    expect_sample_board_then_escape(run, timeout=60)


def test_zip_check_passes_the_unpacked_folder_under_wine(unzipped, wine):
    # Run where it lies, as a double-click runs it; its input is no console, so it waits for no key.
    done = wine.run("wine", str(unzipped / "tangram-check.exe"), "file=P01", cwd=unzipped, check=False)
    assert done.returncode == 0, f"tangram-check.exe ended with {done.returncode}; its output is in {wine.log}"


# A record as the Windows program writes it: CR LF, the ANSI code page (1250 here).
RECORD = [
    ("date", "2026.12.14"), ("time", "09:30:01.007"), ("file", "P01"), ("soft", "Zizizod_udedivav"),
    ("soft_ver", "0.0.3"), ("soft_date", "2017.06.13"), ("screen_no", "0"), ("screen_x", "1920"),
    ("screen_y", "1080"), ("screen_fr", "60"), ("compname", "PRACOWNIA-ŁÓDŹ"), ("compmac", "001A2B3C4D5E"),
    ("username", "badanie"), None, ("duration", "  52318"), ("latwe", "7"), ("srednie", "3"), ("trudne", "1"),
]


def record_bytes(changed: dict[str, str] | None = None) -> bytes:
    """The record, with the values of changed in place of RECORD's."""
    changed = changed or {}
    lines = ["===[LOG]" + "=" * 68 if item is None else f"{item[0]:<14}:\t{changed.get(item[0], item[1])}"
             for item in RECORD]
    return "".join(line + "\r\n" for line in lines).encode("cp1250")


def test_zip_records_tool_turns_a_record_into_the_table(unzipped, wine, tmp_path):
    study = tmp_path / "study"
    study.mkdir()
    (study / "P01_001.txt").write_bytes(record_bytes())
    (study / "notes.txt").write_text("not a record, and not named like one\n")
    done = wine.run("wine", str(unzipped / "tangram-records.exe"), ".", "-o", "results.csv", cwd=study, check=False)
    assert done.returncode == 0, f"tangram-records.exe ended with {done.returncode}; its output is in {wine.log}"
    table = (study / "results.csv").read_bytes().decode("utf-8")
    keys = [item[0] for item in RECORD if item]
    values = [item[1].strip() for item in RECORD if item]
    assert table.split("\r\n") == [
        ",".join(["record", *keys, "started", "selected", "presses", "utc_offset"]),
        ",".join([r".\P01_001.txt", *values, "2026-12-14 09:30:01.007", "", "", ""]),
        "",
    ]


def test_zip_records_tool_double_clicked_in_a_study_folder_gathers_it(unzipped, wine, tmp_path):
    """As Explorer starts it: in its own folder, on a console of its own. No command
    line; the folder and its subfolders go into tangram-records.csv and the workbook
    tangram-records.xlsx there, and the window waits for a key before it closes."""
    study = tmp_path / "Badanie Łódź"
    (study / "stare").mkdir(parents=True)
    shutil.copy(unzipped / "tangram-records.exe", study)
    (study / "Łukasz_Żółć_001.txt").write_bytes(record_bytes())
    (study / "stare" / "P02_001.txt").write_bytes(record_bytes())
    table, workbook = study / "tangram-records.csv", study / "tangram-records.xlsx"
    with wine.log.open("ab") as log:
        # start gives the program a console of its own, as a double-click does. Wine
        # reads the folder's Polish name from Linux in UTF-8 only under a UTF-8 locale.
        clicked = subprocess.Popen(["wine", "start", "/wait", "tangram-records.exe"], cwd=study,
                                   env=dict(wine.env, LC_ALL="C.UTF-8"), stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
    try:
        # The workbook is written last.
        assert e2e.poll(60, lambda: table.exists() and workbook.exists()), \
            f"no table and workbook written; Wine's output is in {wine.log}"
        console = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", r"tangram-records\.exe"],
                                 capture_output=True, text=True, timeout=60).stdout.split()
        assert console, "no console window"
        assert clicked.poll() is None, "the window closed without waiting for a key"
        subprocess.run(["xdotool", "windowfocus", "--sync", console[0]], check=True, timeout=30)
        # A key pressed before the window waits is passed over, and nothing outside tells
        # when it starts waiting: pressed again, as a technician would, until it closes.
        for _ in range(120):
            subprocess.run(["xdotool", "key", "space"], check=True, timeout=30)
            try:
                clicked.wait(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                pass
        assert clicked.wait(timeout=5) == 0
    finally:
        if clicked.poll() is None:
            clicked.kill()
    rows = table.read_bytes().decode("utf-8").split("\r\n")
    assert [row.split(",")[0].rsplit("\\", 2)[-2:] for row in rows[1:-1]] == \
        [["stare", "P02_001.txt"], ["Badanie Łódź", "Łukasz_Żółć_001.txt"]], rows
    # The workbook beside it holds the same rows, read back cell by cell in tests/records_tables.
    book = openpyxl.load_workbook(workbook)
    assert [[cell.value for cell in row][0] for row in book["records"].iter_rows()] == \
        [row.split(",")[0] for row in rows[:-1]]


# ------------------------------------------------------------------ deb --
def test_deb_holds_the_installed_files_only(deb_path):
    listing = subprocess.run(["dpkg-deb", "-c", str(deb_path)], capture_output=True, text=True,
                             check=True).stdout
    files = {line.split()[-1].removeprefix(".") for line in listing.splitlines() if not line.startswith("d")}
    assert files == {
        "/usr/bin/tangram-task", "/usr/bin/tangram-records", "/usr/bin/tangram-check",
        "/usr/share/man/man1/tangram-task.1.gz", "/usr/share/man/man1/tangram-records.1.gz",
        "/usr/share/man/man1/tangram-check.1.gz",
        "/usr/share/doc/tangram-task/README", "/usr/share/doc/tangram-task/copyright",
        "/usr/share/doc/tangram-task/changelog.gz",
    } | {f"/usr/share/tangram-task/tangram/{p}" for p in SAMPLE_PICTURES}, sorted(files)
    for line in listing.splitlines():
        assert line.split()[1] == "root/root", line


def test_deb_names_version_and_run_time_dependencies(deb_path):
    def field(name: str) -> str:
        return subprocess.run(["dpkg-deb", "-f", str(deb_path), name], capture_output=True, text=True,
                              check=True).stdout.strip()

    assert (field("Package"), field("Version"), field("Architecture")) == ("tangram-task", VERSION, "amd64")
    depends = {d.split()[0] for d in field("Depends").split(", ")}
    # Linked libraries as dpkg-shlibdeps finds them, and what is only loaded at run time.
    assert {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libx11-6", "libxrandr2", "libc6", "libxlsxwriter4",
            "qt6-qpa-plugins", "fonts-crosextra-carlito"} <= depends, depends
    assert "qt6-image-formats-plugins" not in depends, depends


def test_deb_passes_lintian(deb_path):
    done = subprocess.run(["lintian", "--fail-on", "error", "-EI", "--pedantic", str(deb_path)], capture_output=True,
                          text=True, timeout=300)
    tags = [line for line in done.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
    print("lintian:", *tags or ["(nothing)"], sep="\n  ")
    assert done.returncode == 0 and not any(t.startswith("E: ") for t in tags), done.stdout + done.stderr


@pytest.mark.parametrize("command, says", [
    ("tangram-task", "tangram selection task for psychology experiments"),
    ("tangram-records", "gather tangram task result records into one table (CSV or a workbook)"),
    ("tangram-check", "check a study folder before a tangram task session"),
])
def test_deb_manual_pages_show_with_man(deb_root, command, says):
    env = dict(os.environ, MANPATH=str(deb_root / "usr/share/man"), MANWIDTH="100", LC_ALL="C.UTF-8")
    by_name = subprocess.run(["man", command], env=env, capture_output=True, text=True, timeout=60)
    by_file = subprocess.run(["man", "--warnings", "-l", str(deb_root / f"usr/share/man/man1/{command}.1.gz")],
                             env=env, capture_output=True, text=True, timeout=60)
    for done in (by_name, by_file):
        assert done.returncode == 0, done.stderr
        assert f"{command} - {says}" in done.stdout, done.stdout[:400]
        assert "SYNOPSIS" in done.stdout and VERSION in done.stdout
    assert by_file.stderr == "", f"man warns about the {command} page: {by_file.stderr}"


def test_deb_changelog_carries_the_version(deb_root):
    changelog = gzip.decompress((deb_root / "usr/share/doc/tangram-task/changelog.gz").read_bytes()).decode()
    assert changelog.startswith(f"tangram-task ({VERSION}) "), changelog


def test_deb_program_shows_the_sample_board_from_the_shared_pictures(deb_root, run_program, tmp_path):
    study = tmp_path / "study"
    study.mkdir()
    shutil.copytree(deb_root / "usr/share/tangram-task/tangram", study / "tangram")
    run = run_program("linux", deb_root / "usr/bin/tangram-task", study)
    run.start(["file=P01"])
    expect_sample_board_then_escape(run, timeout=20)


def test_deb_records_tool_reads_a_record_from_windows(deb_root, tmp_path):
    (tmp_path / "P01_001.txt").write_bytes(record_bytes())
    done = subprocess.run([str(deb_root / "usr/bin/tangram-records"), str(tmp_path)], capture_output=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert "PRACOWNIA-ŁÓDŹ".encode() in done.stdout, done.stdout


def documented_lines(text: str, language: str) -> str:
    """The fenced code block of a language in the README's part on analysing."""
    part = text[text.index("## Analysing the records"):]
    blocks = re.findall(rf"^```{language}\n(.*?)^```$", part, re.M | re.S)
    assert len(blocks) == 1, f"not one {language} block: {blocks}"
    return blocks[0]


@pytest.mark.parametrize("byte_order_mark", [False, True], ids=["plain", "with --bom"])
def test_deb_records_table_reads_into_pandas_and_r_as_documented(deb_root, tmp_path, byte_order_mark):
    """The README's and the manual page's lines for pandas and R, run on a table the
    installed collector wrote, keep text as text and read started as a date and time."""
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    manual = gzip.decompress((deb_root / "usr/share/man/man1/tangram-records.1.gz").read_bytes()).decode()
    manual = manual.replace("\\-", "-")
    python, r = documented_lines(readme, "python"), documented_lines(readme, "r")
    for lines in (python, r):
        for line in lines.splitlines():
            assert line in manual, f"the manual page lacks {line!r}"

    # The values that plain reading turns into numbers or missing values, in a record file
    # and in a browser session's jsPsych data (the record's text as JSON escapes it).
    tricky = {"file": "0042", "compname": "NA", "compmac": "001517123456", "username": "Łukasz"}
    (tmp_path / "0042_001.txt").write_bytes(record_bytes(tricky))
    online = {"file": "0043", "compname": "NA", "compmac": "001517123457", "username": "Łukasz"}
    # The record file has no press log, as one saved before logs were kept; the trial
    # has its presses, 30 taken back.
    pressed = [1, 2, 3, 30, 4, 5, 6, 7, 11, 12, 13, 30, 21]
    presses = [{"picture": n, "selected": n != 30 or k == 3, "time": 900 + 100 * k} for k, n in enumerate(pressed)]
    trials = [{"trial_type": "html-keyboard-response", "trial_index": 0, "response": "a, \"b\"\r\nc"},
              {"trial_type": "tangram-selection", "trial_index": 1, "record": record_bytes(online).decode("cp1250"),
               "left": False, "board_shown": 400, "selected": [1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21],
               "presses": presses, "utc_offset": -300}]
    (tmp_path / "sesja.json").write_text(json.dumps(trials))
    options = ["--bom"] if byte_order_mark else []
    subprocess.run([str(deb_root / "usr/bin/tangram-records"), *options, ".", "-o", "results.csv",
                    "--presses", "presses.csv"], cwd=tmp_path, check=True, timeout=60)
    assert (tmp_path / "results.csv").read_bytes().startswith(b"\xEF\xBB\xBF") == byte_order_mark

    checks = {
        "python": python + """
row = records.iloc[0]
assert list(records.columns)[0] == "record", list(records.columns)
assert list(records.record) == ["./0042_001.txt", "./sesja.json#trial=1"], list(records.record)
assert [row.file, row.compname, row.compmac, row.username] == ["0042", "NA", "001517123456", "\u0141ukasz"], row
online = records.iloc[1]
assert [online.file, online.compname, online.compmac, online.username] == ["0043", "NA", "001517123457", "\u0141ukasz"]
assert str(records.started.dtype).startswith("datetime64"), records.started.dtype
assert row.started.isoformat() == "2026-12-14T09:30:01.007000", row.started
assert row.duration == 52318 and row.latwe + row.srednie + row.trudne == 11
assert str(records.presses.dtype) == "Int64" and records.presses.isna().tolist() == [True, False], records.presses
assert list(records.selected) == ["", "1 2 3 4 5 6 7 11 12 13 21"] and online.presses == 13, records.selected
assert [str(presses[column].dtype) for column in ("ms", "picture", "selected")] == ["Int64"] * 3, presses.dtypes
assert list(presses.picture[:4]) == [1, 2, 3, 30] and list(presses.selected[10:13]) == [1, 0, 1], presses
last = presses.iloc[-1]
assert last.ms == 52318 and presses.picture.isna().tolist() == [False] * 13 + [True] and last.group == "", last
assert str(records.utc_offset.dtype) == "Int64" and pd.isna(row.utc_offset) and online.utc_offset == -300
print("read as documented")
""",
        "r": r + """
stopifnot(names(records)[1] == "record")
stopifnot(identical(records$record, c("./0042_001.txt", "./sesja.json#trial=1")))
stopifnot(identical(c(records$file, records$compname, records$compmac, records$username),
                    c("0042", "0043", "NA", "NA", "001517123456", "001517123457", "\u0141ukasz", "\u0141ukasz")))
stopifnot(inherits(records$started, "POSIXct"))
stopifnot(format(records$started, "%Y-%m-%d %H:%M:%S") == "2026-12-14 09:30:01")
stopifnot(abs(as.numeric(records$started) %% 60 - 1.007) < 1e-6)
stopifnot(records$duration == 52318)
stopifnot(identical(records$presses, c(NA, 13L)), identical(records$selected, c("", "1 2 3 4 5 6 7 11 12 13 21")))
stopifnot(is.integer(presses$ms), identical(presses$picture, c(1L, 2L, 3L, 30L, 4L, 5L, 6L, 7L, 11L, 12L, 13L, 30L, 21L, NA)))
stopifnot(identical(presses$selected[11:14], c(1L, 0L, 1L, NA)), presses$ms[14] == 52318, presses$group[14] == "")
stopifnot(is.integer(records$utc_offset), identical(records$utc_offset, c(NA, -300L)))
cat("read as documented\n")
""",
    }
    for language, program in (("python", ["/usr/bin/python3", "-c"]), ("r", ["Rscript", "-e"])):
        done = subprocess.run([*program, checks[language]], cwd=tmp_path, capture_output=True, text=True,
                              timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"))
        assert done.returncode == 0 and "read as documented" in done.stdout, f"{language}: {done.stdout}{done.stderr}"


def test_deb_check_passes_a_study_folder_of_the_shared_pictures(deb_root, tmp_path):
    study = tmp_path / "study"
    study.mkdir()
    shutil.copytree(deb_root / "usr/share/tangram-task/tangram", study / "tangram")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([str(deb_root / "usr/bin/tangram-check"), "file=P01"], cwd=study, env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "ok       tangram/: all 30 pictures are whole" in done.stdout, done.stdout
    assert "ok       the first record would be P01_001.txt" in done.stdout, done.stdout
    assert "ok       the board as the participant will see it: tangram-check-board.png" in done.stdout
    assert sorted(p.name for p in study.iterdir()) == ["tangram", "tangram-check-board.png"]
