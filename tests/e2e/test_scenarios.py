"""The task as a participant meets it, the same scenarios for both programs."""

import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import (BLACK, GREEN, HOST_AND_CLOCK, PANEL_H, PANEL_W, PANEL_X, PANEL_Y,
                      SAMPLE_PICTURES, SCREEN_H, SCREEN_W, SILVER, check_frame, check_press_log, check_record,
                      logs_in, panel_hidden, poll, record_values, records_in, where_xy)

# Shared with the page's suite.
from board_layout import SHAPE4, stimulus_path
from locales import compiled_locales
from input_cases import cases
from refused_pictures import gif_undefined_code, jpeg_of_many_scans, png_amid_empty_data, targa_outside_map

linux_only = pytest.mark.only("linux")
windows_only = pytest.mark.only("windows")

EASY_MEDIUM_HARD = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21)
INPUT_CASES = cases()


# ------------------------------------------------------------ the board --
@pytest.mark.parametrize("manager", ["none", "openbox"])
def test_geometry(request, task, study, manager):
    """Window over the whole monitor, the panel centred, frames where the layout puts them."""
    if manager == "openbox":
        request.getfixturevalue("wm")
    task.start()
    shot = task.wait_board(steady=True)

    def geometry():
        return subprocess.run(["xdotool", "getwindowgeometry", str(task.window)],
                              capture_output=True, text=True).stdout

    def covers_monitor():
        g = geometry()
        return "Position: 0,0 " in g and f"Geometry: {SCREEN_W}x{SCREEN_H}" in g

    # A window manager may still be placing the window when the board is drawn.
    assert poll(3, covers_monitor), f"window geometry: {' '.join(geometry().split())}"
    task.save_shot("board", shot)
    # Black around the panel (the window covers the root), panel pixels at its extremes.
    for p in [(0, 0), (1, 0), (SCREEN_W - 1, SCREEN_H - 1), (SCREEN_W - 2, SCREEN_H - 1),
              (PANEL_X - 1, PANEL_Y), (PANEL_X, PANEL_Y - 1),
              (PANEL_X + PANEL_W, PANEL_Y + PANEL_H - 1), (PANEL_X + PANEL_W - 1, PANEL_Y + PANEL_H)]:
        assert shot.px(*p) == BLACK, f"{p} is {shot.px(*p)}, expected black outside the panel"
    for p in [(PANEL_X, PANEL_Y), (PANEL_X + PANEL_W - 1, PANEL_Y + PANEL_H - 1),
              (PANEL_X + 3, PANEL_Y + 3), (PANEL_X + PANEL_W - 4, PANEL_Y + PANEL_H - 4)]:
        assert shot.px(*p) != BLACK, f"{p} is black, expected the panel there"
    for n in (11, 30, 1):
        check_frame(shot, n, 108, 108, study / stimulus_path(n))
    task.expect_counter("red", "disabled")
    task.key("Escape")
    task.expect_clean_exit()


def test_frames_without_pictures_folder(task, empty_study):
    """Frames follow the picture size: 108x108 around a missing picture."""
    task.start()
    shot = task.wait_board(steady=True)
    for n in (1, 5, 11, 26, 30):
        check_frame(shot, n, 108, 108)
    task.key("Escape")
    task.expect_clean_exit()


def test_frame_of_a_wider_picture(task, study):
    """A 120x90 picture gets a 128x98 frame; its neighbour keeps 108x108."""
    # Column 2 leaves room for a wider picture before the next column's frames.
    subprocess.run(["convert", "-size", "120x90", "xc:rgb(200,40,40)", str(study / "tangram/tangram07.png")],
                   check=True)
    task.start()
    shot = task.wait_board(steady=True)
    check_frame(shot, 7, 128, 98, study / "tangram/tangram07.png")
    check_frame(shot, 8, 108, 108, study / "tangram/tangram08.png")
    task.key("Escape")
    task.expect_clean_exit()


# ------------------------------------------------------------- ways out --
# Each ends with code 0 and writes nothing.
@pytest.mark.parametrize("how", [
    "Escape-early", "Escape", "shift+Escape", "corner-left", "corner-right", "corner-middle",
    pytest.param("SIGTERM", marks=linux_only), pytest.param("SIGHUP", marks=linux_only),
    pytest.param("SIGINT", marks=linux_only),
    # The X server drops the program's connection, as at log-out.
    pytest.param("X-connection-killed", marks=linux_only),
    "alt+F4-openbox",
    pytest.param("CLOSE", marks=windows_only), pytest.param("ENDSESSION", marks=windows_only),
])
def test_exit_without_record(request, task, study, how):
    if how == "alt+F4-openbox":
        request.getfixturevalue("wm")
    task.start()
    if how == "Escape-early":
        # As soon as the window takes keys; the board is normally not drawn yet.
        task.wait_window()
        task.wait_keys(10)
        task.key("Escape")
        task.expect_clean_exit()
        return
    task.wait_board()
    if how in ("Escape", "shift+Escape"):
        task.key(how)
    elif how == "corner-left":
        task.press(0, 0, 1)
    elif how == "corner-right":
        task.press(SHAPE4.right - 1, SHAPE4.bottom - 1, 3)
    elif how == "corner-middle":
        task.press(*SHAPE4.centre(), 2)
    elif how.startswith("SIG"):
        task.signal(getattr(signal, how))
    elif how == "alt+F4-openbox":
        task.wait_keys()
        task.key("alt+F4")
    elif how == "X-connection-killed":
        subprocess.run(["xkill", "-id", str(task.wait_window())], check=True, capture_output=True)
    else:
        task.post_message(how)
    task.expect_clean_exit()


# Each event is followed by a frame press the program must still answer (a
# barrier), so an event it mishandled has shown its effect by then.
STAYS_RUNNING = [
    # what | xdotool arguments | barrier frame
    ("letter a", ["key", "a"], 30),
    ("Space", ["key", "space"], 29),
    ("alt+F4 without a window manager", ["key", "alt+F4"], 28),
    ("side button 8 on frame 5", ["mousemove", *where_xy(5, "centre"), "click", 8], 26),
    ("side button 9 on frame 5", ["mousemove", *where_xy(5, "centre"), "click", 9], 25),
    ("left press just right of the corner square", ["mousemove", SHAPE4.right, 10, "click", 1], 24),
    ("left press just below the corner square", ["mousemove", 10, SHAPE4.bottom, "click", 1], 23),
]


def test_other_keys_and_presses_do_nothing(task, study):
    task.start()
    task.wait_board()
    task.wait_keys()
    for what, args, frame in STAYS_RUNNING:
        task.xdotool(*args)
        task.barrier_after(what, frame)
        assert task.screen.frame_colour(5) == SILVER, f"frame 5 changed after: {what}"
    # A record written by any of them would also show here.
    task.key("Escape")
    task.expect_clean_exit()


# ----------------------------------------------------- damaged pictures --
def sample_jpeg(target: Path) -> bytes:
    whole = target.with_suffix(".jpg")
    subprocess.run(["convert", str(SAMPLE_PICTURES / "tangram05.png"), "-quality", "95", str(whole)], check=True)
    data = whole.read_bytes()
    whole.unlink()
    return data


def cut_jpeg(target: Path) -> None:
    data = sample_jpeg(target)
    target.write_bytes(data[:len(data) * 3 // 5])


def overlong_huffman_table(target: Path) -> None:
    """A table of more than 256 codes before the scan: a decoder without the check writes past its arrays."""
    data = sample_jpeg(target)
    body = b"\x10" + b"\0" * 8 + b"\xff" * 8 + b"A" * 2040
    scan = data.index(b"\xff\xda")
    target.write_bytes(data[:scan] + b"\xff\xc4" + (len(body) + 2).to_bytes(2, "big") + body + data[scan:])


DAMAGED = {
    "garbage": lambda t: t.write_bytes(b"not a picture"),
    "truncated PNG": lambda t: t.write_bytes((SAMPLE_PICTURES / "tangram05.png").read_bytes()[:300]),
    "empty": lambda t: t.write_bytes(b""),
    "cut-off JPEG": cut_jpeg,
    "JPEG with an over-long Huffman table": overlong_huffman_table,
    # Read in time linear in the file, and refused: a box, never a frozen window.
    "PNG followed by 80,000 empty data chunks": png_amid_empty_data,
    "JPEG of 1,100 scans": jpeg_of_many_scans,
    "Targa with a colour number outside its map": targa_outside_map,
    "GIF with a code used before it is defined": gif_undefined_code,
}


@pytest.mark.parametrize("kind", DAMAGED)
def test_damaged_picture(task, study, kind):
    """An error box naming the file, no board, and still leaves by Escape."""
    DAMAGED[kind](study / "tangram/tangram05.png")
    task.start()
    task.expect_error_box("tangram05.png")
    task.wait_window(5)
    shot = task.screen.snap()
    task.save_shot("error-box", shot)
    panel_hidden(shot)
    assert task.running, "program ended while the error box shows"
    task.key("Return")
    assert poll(5, task.error_box_gone), "Return did not close the error box"
    assert task.running, "program ended when the error box was closed"
    panel_hidden(task.screen.snap())
    task.wait_keys()
    task.key("Escape")
    task.expect_clean_exit()


# ------------------------------------------------------------ selection --
def test_selection(task, study):
    """Selecting and deselecting by all three buttons, over the picture and on the
    outline; the count's colour and the button follow; a double click is two presses."""
    task.start()
    task.wait_board()
    # frame | button | where pressed
    table = [(1, 1, "centre"), (2, 3, "centre"), (3, 2, "centre"), (6, 1, "outline"), (7, 3, "outline-far"),
             (12, 2, "picture-corner"), (16, 1, "picture-corner"), (18, 2, "outline"), (22, 3, "outline"),
             (27, 1, "outline-far")]
    for n, button, where in table:
        task.toggle(n, button, where, GREEN)
    task.expect_counter("red", "disabled")
    # press the button first? | frame, button, where, outline after | count and button after.
    # The disabled button does nothing; the toggle after it shows the press was handled.
    steps = [
        (True, (30, 1, "centre", GREEN), ("green", "enabled")),
        (False, (29, 1, "centre", GREEN), ("red", "disabled")),
        (True, (29, 3, "outline", SILVER), ("green", "enabled")),
        (False, (1, 2, "outline", SILVER), ("red", "disabled")),
        (False, (1, 1, "outline-far", GREEN), ("green", "enabled")),
    ]
    for press_first, toggle, counter in steps:
        selected = sum(task.screen.frame_colour(n) == GREEN for n in range(1, 31))
        if press_first:
            task.press_dalej()
        task.toggle(*toggle)
        if press_first:
            task.expect_still_no_record(f"a press on the button with {selected} selected")
        task.expect_counter(*counter)

    # A double click is two presses: an unselected frame ends unselected, a
    # selected one selected.
    for n, colour in ((5, SILVER), (30, GREEN)):
        task.press_frame(n, repeat=2)
        assert task.barrier(10), f"frame 10 did not react after a double click on frame {n}"
        assert task.screen.frame_colour(n) == colour, f"double click left frame {n} {task.screen.frame_colour(n)}"
    task.expect_counter("green", "enabled")
    task.key("Escape")
    task.expect_clean_exit()


# --------------------------------------------------------------- record --
def select_and_save(task, args, frames, wrap=()):
    """One run that selects frames and presses the button; ends with code 0."""
    task.start(args, wrap=wrap)
    task.wait_board()
    task.select(*frames)
    task.expect_counter("green", "enabled")
    task.press_dalej()
    rc = task.wait_exit()
    assert rc == 0, f"exit code {rc} after saving, expected 0"


def test_record(task, study):
    select_and_save(task, ["file=P01"], EASY_MEDIUM_HARD)
    assert records_in(study) == ["P01_001.txt"]
    check_record(study / "P01_001.txt", task, "P01", 7, 3, 1)
    assert logs_in(study) == ["P01_001.presses.csv"]
    check_press_log(study / "P01_001.txt", EASY_MEDIUM_HARD)


# Presses, and the order of the eleven they leave: 30 and 2 taken back on the way.
TAKEN_BACK = (3, 1, 2, 30, 4, 5, 6, 7, 11, 12, 13, 30, 21, 2, 2)


def test_press_log(request, task, study):
    """Pressing, taking back and pressing again: the log holds every press in order
    with the selection after it, on the clock of the record's duration, and the
    collector gives the eleven in the order they were last selected."""
    task.start(["file=P01"])
    task.wait_board()
    selected = set()
    for n in TAKEN_BACK:
        selected ^= {n}
        task.toggle(n, 1, "centre", GREEN if n in selected else SILVER)
    task.expect_counter("green", "enabled")
    task.press_dalej()
    assert task.wait_exit() == 0
    record = study / "P01_001.txt"
    check_record(record, task, "P01", 7, 3, 1)
    check_press_log(record, TAKEN_BACK)
    # The collector beside the Linux program reads either program's log.
    linux = request.config.getoption("--task-linux")
    if linux:
        collector = Path(linux).resolve().parents[1] / "records/tangram-records"
        table = subprocess.run([str(collector), str(record)], capture_output=True, text=True)
        header, row = table.stdout.splitlines()[:2]
        values = dict(zip(header.split(","), row.split(",")))
        assert (values["selected"], values["presses"]) == ("3 1 4 5 6 7 11 12 13 21 2", "15"), table.stdout


def test_record_numbering_and_gaps(task, study):
    """Next free number from 001; a gap is filled first; a record is never replaced.
    The number is the record's alone: a record removed by hand frees its number even
    with its log left, and that log goes aside under a name of its own, unchanged,
    never passing for the new record's. Selections at the group edges."""
    select_and_save(task, ["file=P01"], EASY_MEDIUM_HARD)
    select_and_save(task, ["file=P01"], range(1, 12))
    assert records_in(study) == ["P01_001.txt", "P01_002.txt"]
    check_record(study / "P01_002.txt", task, "P01", 10, 1, 0)
    second = (study / "P01_002.txt").read_bytes()
    (study / "P01_001.txt").unlink()
    (study / "P01_001.presses.csv").unlink()
    select_and_save(task, ["file=P01"], range(20, 31))
    assert records_in(study) == ["P01_001.txt", "P01_002.txt"]
    check_record(study / "P01_001.txt", task, "P01", 0, 1, 10)
    check_press_log(study / "P01_001.txt", range(20, 31))
    assert (study / "P01_002.txt").read_bytes() == second, "P01_002.txt changed by a later run"
    (study / "P01_001.txt").unlink()
    log = (study / "P01_001.presses.csv").read_bytes()
    select_and_save(task, ["file=P01"], EASY_MEDIUM_HARD)
    assert records_in(study) == ["P01_001.txt", "P01_002.txt"]
    assert logs_in(study) == ["P01_001.presses.csv", "P01_002.presses.csv"]
    check_press_log(study / "P01_001.txt", EASY_MEDIUM_HARD)
    aside = study / "P01_001.presses-without-record.csv"
    assert aside.read_bytes() == log, "the log left alone was not kept whole under a name of its own"
    assert sorted(p.name for p in study.glob("P01_*")) == [
        "P01_001.presses-without-record.csv", "P01_001.presses.csv", "P01_001.txt", "P01_002.presses.csv",
        "P01_002.txt"]


def test_record_default_name(task, study):
    """Without file= the name comes from the start time."""
    select_and_save(task, [], EASY_MEDIUM_HARD)
    files = records_in(study)
    assert len(files) == 1 and re.fullmatch(r"za_ravuroz_\d{8}_\d{6}_001\.txt", files[0]), \
        f"records {files}, expected za_ravuroz_YYYYMMDD_HHNNSS_001.txt"
    stamp = time.mktime(time.strptime(files[0][11:26], "%Y%m%d_%H%M%S"))
    assert task.launch_ms // 1000 <= stamp <= task.board_ms // 1000, \
        f"{files[0]}: time in the name is not the start time ({stamp - task.launch_ms / 1000:.1f} s after launch)"
    check_record(study / files[0], task, files[0][:-len("_001.txt")], 7, 3, 1)


# The table of presses and keys every front end answers alike, played with real
# presses and keys. Each press waits for its frame, so that a key after it meets the
# board as the press left it.
XDOTOOL_KEYS = {"Escape": "Escape", "Tab": "Tab", "Enter": "Return", "KeypadEnter": "KP_Enter",
                "Space": "space", "Letter": "a"}
XDOTOOL_BUTTONS = {"left": 1, "middle": 2, "right": 3, "double": 1}


@pytest.mark.parametrize("case", INPUT_CASES, ids=[case.name for case in INPUT_CASES])
def test_presses_and_keys(task, study, case):
    task.start(["file=K01"])
    task.wait_board()
    task.wait_keys()
    selected = set()
    for i, step in enumerate(case.steps):
        if case.outcome == "save" and i == len(case.steps) - 1:
            task.mark("press")
        if step.kind == "key":
            task.key(XDOTOOL_KEYS[step.name])
        elif step.kind == "corner":
            task.press(10, 10)
        else:
            double = step.name == "double"
            task.press_frame(step.picture, XDOTOOL_BUTTONS[step.name], repeat=2 if double else 1)
            if not double:
                selected ^= {step.picture}
                assert task.wait_frame(step.picture, GREEN if step.picture in selected else SILVER), \
                    f"frame {step.picture} did not answer the {step.name} press"
    if case.outcome == "save":
        rc = task.wait_exit()
        assert rc == 0, f"exit code {rc}, expected 0"
        check_record(study / "K01_001.txt", task, "K01", *case.groups())
    elif case.outcome == "leave":
        task.expect_clean_exit()
    else:
        task.barrier_after(case.name, case.unused_picture())
        task.key("Escape")
        task.expect_clean_exit()


def test_failed_save_then_saved(task, study):
    """The record cannot be created (its folder removed once the board showed):
    error box, no file, board and button stay; a second press after the folder
    exists again saves."""
    (study / "nodir").mkdir()
    task.start(["file=nodir/P01"])
    task.wait_board()
    (study / "nodir").rmdir()
    task.select(*EASY_MEDIUM_HARD)
    task.press_dalej()
    task.expect_error_box("nodir")
    task.save_shot("save-error")
    task.expect_still_no_record("a failed save")
    task.key("Return")
    assert poll(5, task.error_box_gone), "Return did not close the error box"
    assert task.screen.pixel(PANEL_X + 3, PANEL_Y + 3) != BLACK, "board gone after the failed save"
    task.expect_counter("green", "enabled")
    (study / "nodir").mkdir()
    task.press_dalej()
    rc = task.wait_exit()
    assert rc == 0, f"exit code {rc} after the second press, expected 0"
    assert records_in(study) == ["nodir/P01_001.txt"]
    check_record(study / "nodir/P01_001.txt", task, "nodir/P01", 7, 3, 1)


PAGE = 4096


@pytest.fixture
def small_disk(study):
    """study/full: a memory disk of eight pages, unmounted after the test."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small disk needs root")
    folder = study / "full"
    folder.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={8 * PAGE}", "tmpfs", str(folder)], check=True)
    yield folder
    subprocess.run(["umount", str(folder)], check=True)


@pytest.mark.parametrize("room, failing", [(0, "P01_001.txt"), (1, "P01_001.presses.csv")],
                         ids=["no room for the record", "room for the record alone"])
def test_full_disk_then_saved(task, study, small_disk, room, failing):
    """A disk full before the record, or with room for the record but not its log:
    the box names the file that failed and nothing is left on the disk, neither a
    record alone nor a temporary file; once there is room, the next press saves
    both."""
    filler = small_disk / "filler"
    task.start(["file=full/P01"])
    task.wait_board()
    # Full once the board shows: a disk full at start-up is told then.
    filler.write_bytes(b"\0" * ((8 - room) * PAGE))
    task.select(*EASY_MEDIUM_HARD)
    task.press_dalej()
    task.expect_error_box(f"full/{failing}")
    assert sorted(p.name for p in small_disk.iterdir()) == ["filler"], list(small_disk.iterdir())
    task.key("Return")
    assert poll(5, task.error_box_gone), "Return did not close the error box"
    filler.unlink()
    task.press_dalej()
    assert task.wait_exit() == 0
    assert sorted(p.name for p in small_disk.iterdir()) == ["P01_001.presses.csv", "P01_001.txt"]
    check_record(small_disk / "P01_001.txt", task, "full/P01", 7, 3, 1)
    check_press_log(small_disk / "P01_001.txt", EASY_MEDIUM_HARD)


@pytest.fixture(scope="session")
def locales(session_dir) -> Path:
    """The Polish and the Western locale, made for the runs, with no change to the system."""
    return compiled_locales(session_dir / "locales", "pl_PL", "en_US")


# locale | prefix | what the start-up error box names, or None when the prefix is kept
PREFIXES = [
    ("pl_PL", "Paweł_Żółć", None),
    ("en_US", "Paweł_Żółć", "U+0142"),
    ("pl_PL", "..／Q", "U+FF0F"),
    ("pl_PL", "Bø_03", "U+00F8"),
    ("en_US", "..／Q", "U+FF0F"),
]


@windows_only
@pytest.mark.parametrize("locale, prefix, named", PREFIXES)
def test_prefix_kept_as_typed_or_refused(task, study, locales, locale, prefix, named):
    """A prefix the code page holds is the record's name and file line as typed
    (cp1250 under pl_PL); any other is refused at start-up naming the characters,
    never turned into a look-alike or a folder step, and the task ends there."""
    env = {"LOCPATH": str(locales), "LANG": f"{locale}.UTF-8", "LC_ALL": f"{locale}.UTF-8"}
    task.start([f"file={prefix}"], env=env)
    if named is None:
        task.wait_board()
        task.select(*EASY_MEDIUM_HARD)
        task.press_dalej()
        assert task.wait_exit() == 0
        assert records_in(study) == [f"{prefix}_001.txt"]
        value = record_values(study / f"{prefix}_001.txt")["file"]
        assert value.encode("latin-1") == prefix.encode("cp1250"), f"file line {value!r}"
        return
    expect_refused_then_ended(task, named)
    assert not list(study.parent.glob("*.txt")), "a record was saved outside the study folder"


def expect_refused_then_ended(task, *words: str) -> None:
    """The start-up box names words; once it is closed the task ends, no board shown."""
    task.expect_error_box(*words)
    assert not task.board_visible(), "the board showed behind the start-up box"
    # Shown before the task's window, the box may not have the keys yet.
    task.xdotool("windowfocus", "--sync", task.error_box)
    task.key("Return")
    task.expect_clean_exit()


# arguments | what the start-up box names
REFUSED_NAMES = [
    (["file=P", "07"], ['"file=P 07"', "double quotes"]),
    (["file=Jan", "de", "Vries", "x"], ['"file=Jan de Vries x"']),
    (["file=P|1"], ["character |"]),
    pytest.param(["file=.P01"], ["starts with a dot", "hides"], marks=linux_only),
    (["file=P\x7f01"], ["U+007F", "control character"]),
    pytest.param(["file=P:01"], ["drive P:", "last used"], marks=windows_only),
]


@pytest.mark.parametrize("args, named", REFUSED_NAMES,
                         ids=["blank", "blanks", "character", "dot", "DEL", "drive without folder"])
def test_refused_name_ends_the_task(task, study, args, named):
    """A name no record could take, or one cut at a blank, is told at start-up and
    the task ends: no board for the participant to work on in vain, no record."""
    task.start(args)
    expect_refused_then_ended(task, *named)
    assert records_in(study) == []


@linux_only
def test_record_without_network(task, study):
    """Only loopback: starts as usual and records an empty hardware address."""
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        pytest.fail("cannot make a network namespace here (unshare -n needs root)")
    select_and_save(task, ["file=N01"], EASY_MEDIUM_HARD, wrap=["unshare", "-n"])
    check_record(study / "N01_001.txt", task, "N01", 7, 3, 1, mac="empty")


@linux_only
def test_record_refresh_rate(task, study):
    """A display mode with real timings (173 MHz over 2576 x 1120 dots: 59.96 Hz) is
    reported in whole hertz."""
    modeline = ["173.00", "1920", "2048", "2248", "2576", "1080", "1083", "1088", "1120", "-hsync", "+vsync"]
    subprocess.run(["xrandr", "--newmode", "tangram_60", *modeline], capture_output=True)
    subprocess.run(["xrandr", "--addmode", "screen", "tangram_60"], capture_output=True)
    if subprocess.run(["xrandr", "--output", "screen", "--mode", "tangram_60"]).returncode != 0:
        pytest.fail("the X server took no new display mode")
    try:
        select_and_save(task, ["file=R01"], EASY_MEDIUM_HARD)
        check_record(study / "R01_001.txt", task, "R01", 7, 3, 1, rate=60)
    finally:
        subprocess.run(["xrandr", "--output", "screen", "--mode", f"{SCREEN_W}x{SCREEN_H}"])


def test_records_alike_on_both_programs(task_for, study):
    """The same run gives the same record bytes on both programs, but for the
    values taken from the host or the clock."""
    records = {}
    for platform in ("linux", "windows"):
        run = task_for(platform)
        select_and_save(run, [f"file={platform}"], (1, 2, 9, 10, 11, 19, 20, 21, 22, 29, 30))
        record = study / f"{platform}_001.txt"
        check_record(record, run, platform, 4, 3, 4)
        records[platform] = record.read_bytes().split(b"\r\n")
    for linux, windows in zip(records["linux"], records["windows"]):
        key = linux.split(b":", 1)[0].strip().decode()
        if key in HOST_AND_CLOCK:
            assert linux.split(b"\t")[0] == windows.split(b"\t")[0]
        elif key == "file":
            assert windows == linux.replace(b"linux", b"windows")
        else:
            assert linux == windows, f"records differ: {linux!r} on Linux, {windows!r} on Windows"


def test_boards_alike_on_both_programs(task_for, study):
    """Group boxes, frames and pictures fall on the same pixels on both programs.
    Text is drawn by each system's own font engine, and the panel takes each
    system's face and shadow colours, so the rows with text are left out and the
    two systems' colours count as one."""
    shots = {}
    for platform in ("linux", "windows"):
        run = task_for(platform)
        run.start()
        shots[platform] = run.wait_board(steady=True)
        run.save_shot("board", shots[platform])
        run.key("Escape")
        run.expect_clean_exit()
    linux, windows = shots["linux"], shots["windows"]
    # The panel's face and its edge's shadow.
    system = {(linux.px(x, y), windows.px(x, y))
              for x, y in [(PANEL_X + 3, PANEL_Y + 3), (PANEL_X + PANEL_W - 1, PANEL_Y + PANEL_H - 1)]}
    differ = []
    # From below the group titles to above the count and the button.
    for y in range(PANEL_Y + 55, PANEL_Y + 636):
        for x in range(PANEL_X, PANEL_X + PANEL_W):
            pair = (linux.px(x, y), windows.px(x, y))
            if pair[0] != pair[1] and pair not in system:
                differ.append((x, y, *pair))
    assert not differ, f"{len(differ)} pixels differ, the first (x, y, Linux, Windows): {differ[:5]}"


def built_test_library(request, name: str) -> Path:
    path = Path(request.config.getoption("--task-linux")).resolve().parents[1] / "tests" / name
    assert path.is_file(), f"no {path} (build the tests)"
    return path


@linux_only
@pytest.mark.parametrize("end", ["record", "terminated"])
def test_no_thread_to_be_had(request, task, study, end):
    """No thread can be started for reading the pictures or for waiting on
    termination requests (a machine at its limit): the session runs all the same,
    the pictures read on the window's own thread, and a request to end still ends it
    without an abort."""
    task.start(["file=T01"], env={"LD_PRELOAD": str(built_test_library(request, "no_threads.so"))})
    task.wait_board()
    task.select(*EASY_MEDIUM_HARD)
    task.expect_counter("green", "enabled")
    if end == "record":
        task.press_dalej()
        assert task.wait_exit() == 0
        check_record(study / "T01_001.txt", task, "T01", 7, 3, 1)
        return
    task.signal(signal.SIGTERM)
    assert task.wait_exit() == -signal.SIGTERM
    assert records_in(study) == []


@linux_only
def test_display_refused_to_the_toolkit(request, task, study):
    """The X server answers the program's first look but refuses the toolkit's own
    connection (a server swamped by clients starting at once): said in one line
    and exit 1, never an abort with a core dump."""
    task.start(["file=D01"], env={"LD_PRELOAD": str(built_test_library(request, "refuse_display.so"))})
    code = task.wait_exit()
    said = task.log.read_text(errors="replace")
    assert code == 1, f"exit {code}, expected 1\n{said}"
    assert "tangram-task: no display (DISPLAY is not reachable)" in said, said
    assert records_in(study) == []


@pytest.fixture
def read_only_folder(study):
    """study/ro: a folder of the study mounted read-only, as a write-protected stick;
    root's writes are refused there, where permission bits would not stop them."""
    if os.geteuid() != 0:
        pytest.skip("a read-only mount needs root")
    folder = study / "ro"
    folder.mkdir()
    subprocess.run(["mount", "--bind", str(folder), str(folder)], check=True)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", str(folder)], check=True)
        yield folder
    finally:
        subprocess.run(["umount", str(folder)], check=True)


@pytest.mark.parametrize("where", ["missing", "read-only"])
def test_folder_that_takes_no_record_ends_the_task(request, task, study, where):
    """A folder no record can be made in (missing, or on a read-only disk) is found
    at start-up, by making a file there as the save does: a box names the folder
    and what to do, no board is shown, nothing is left, and the task ends with 0."""
    folder = "nodir" if where == "missing" else request.getfixturevalue("read_only_folder").name
    task.start([f"file={folder}/P01"])
    task.expect_error_box(f"saved in the folder {folder}")
    task.save_shot(f"folder-{where}", task.screen.snap())
    expect_refused_then_ended(task, f"saved in the folder {folder}", "session would be lost")
    assert records_in(study) == []
    if where == "read-only":
        assert list((study / folder).iterdir()) == []


@pytest.fixture
def drive_k(wine, tmp_path):
    """Drive K: of the Wine prefix mapped to a folder of the test's own, as a lab's
    mapped network drive; no drive P: is there."""
    folder = tmp_path / "drive-k"
    folder.mkdir()
    link = Path(wine.prefix) / "dosdevices" / "k:"
    assert not (Path(wine.prefix) / "dosdevices" / "p:").exists()
    link.symlink_to(folder)
    try:
        yield folder
    finally:
        link.unlink()


# code | what the start-up box names, or the record's path on drive K: where it is kept
DRIVE_CODES = [
    ("P:01", ["drive P:", "last used"]),
    ("K:01", ["drive K:", "last used"]),
    ("K:\\01", "01_001.txt"),
    ("K:/01", "01_001.txt"),
    ("K:\\data\\P01", "data/P01_001.txt"),
]


@windows_only
@pytest.mark.parametrize("code, outcome", DRIVE_CODES, ids=["P:01", "K:01", "K:backslash01", "K:slash01", "K:folder"])
def test_drive_letter_codes(task, study, drive_k, code, outcome):
    """A drive letter's colon without a folder after it (P:01, K:01) names a file in
    whatever folder that drive last used: refused at start-up, drive or not. With
    a separator after it, the record goes to that drive's folder and its file line
    is the code as typed."""
    if isinstance(outcome, list):
        task.start([f"file={code}"])
        expect_refused_then_ended(task, *outcome)
        assert records_in(drive_k) == [] and records_in(study) == []
        return
    (drive_k / "data").mkdir()
    select_and_save(task, [f"file={code}"], EASY_MEDIUM_HARD)
    assert records_in(drive_k) == [outcome]
    assert record_values(drive_k / outcome)["file"] == code
