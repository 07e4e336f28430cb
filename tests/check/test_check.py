"""One table of study folders, each checked by tangram-check as a researcher would
run it: in the folder, with the task's file= argument. Every row runs against the
Linux program natively and the Windows one under Wine, there in an English and in a
Polish code page; the Polish runs and the Linux one name their folder and prefix in
Polish letters."""

from __future__ import annotations

import os
import shutil
import struct
import subprocess
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import pytest

from board_layout import record_name, stimulus_path
from locales import compiled_locales

SOURCE_DIR = Path(__file__).resolve().parents[2]
SAMPLES = SOURCE_DIR / "tangram"
BOARD_PICTURE = "tangram-check-board.png"

PLATFORMS = ("linux", "windows", "windows-pl")
# How each run's output is encoded: the system's 8-bit text.
ENCODING = {"linux": "utf-8", "windows": "cp1252", "windows-pl": "cp1250"}
# Folder and prefix words: Polish letters only where the code page has them.
WORDS = {
    "linux": ("badanie-źdźbło", "Żółw"),
    "windows": ("study", "P01"),
    "windows-pl": ("badanie-źdźbło", "Żółw"),
}


# ------------------------------------------------------------- pictures --
def _chunk(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width: int, height: int, rows: bool = True) -> bytes:
    """An RGB PNG of one colour; without rows, the header alone."""
    out = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    if rows:
        out += _chunk(b"IDAT", zlib.compress((b"\0" + b"\xc0\x40\x40" * width) * height))
    return out + _chunk(b"IEND", b"")


def png_see_through(width: int, height: int) -> bytes:
    """An RGBA PNG: a grey shape on a transparent background stored as black, as
    image editors write it; the top row is background."""
    out = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    rows = b"\0" + b"\0\0\0\0" * width + (b"\0" + b"\x80\x80\x80\xff" * width) * (height - 1)
    return out + _chunk(b"IDAT", zlib.compress(rows)) + _chunk(b"IEND", b"")


def pictures(folder: Path) -> None:
    shutil.copytree(SAMPLES, folder / "tangram")


def without(n: int):
    def setup(folder: Path) -> None:
        pictures(folder)
        (folder / stimulus_path(n)).unlink()
    return setup


def cut_off(n: int):
    def setup(folder: Path) -> None:
        pictures(folder)
        path = folder / stimulus_path(n)
        data = path.read_bytes()
        path.write_bytes(data[: len(data) // 2])
    return setup


def replaced(n: int, data: bytes):
    def setup(folder: Path) -> None:
        pictures(folder)
        (folder / stimulus_path(n)).write_bytes(data)
    return setup


def with_a_record(folder: Path, prefix: str) -> None:
    pictures(folder)
    (folder / f"{prefix}_001.txt").write_bytes(b"an earlier record\r\n")


def with_records(count: int):
    def setup(folder: Path, prefix: str) -> None:
        pictures(folder)
        for k in range(1, count + 1):
            (folder / record_name(prefix, k)).write_bytes(b"an earlier record\r\n")
    return setup


EARLIER = b"an earlier record\r\n"

RECORD_KEYS = ["date", "time", "file", "soft", "soft_ver", "soft_date", "screen_no", "screen_x", "screen_y",
               "screen_fr", "compname", "compmac", "username", None, "duration", "latwe", "srednie", "trudne"]


def record_bytes(date: str, prefix: str) -> bytes:
    """A whole record started on date (yyyy.mm.dd), ASCII but for the prefix."""
    values = {"date": date, "time": "10:00:00.000", "file": prefix, "soft": "Zizizod_udedivav", "soft_ver": "0.0.3",
              "soft_date": "2017.06.13", "screen_no": "0", "screen_x": "1920", "screen_y": "1080", "screen_fr": "60",
              "compname": "LAB", "compmac": "", "username": "lab", "duration": "  52318", "latwe": "7",
              "srednie": "3", "trudne": "1"}
    lines = ["===[LOG]" + "=" * 68 if key is None else f"{key:<14}:\t{values[key]}" for key in RECORD_KEYS]
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


LOG = b"order,ms,picture,group,selected\r\n1,52318,,,\r\n"


def with_a_log_alone(folder: Path, prefix: str) -> None:
    """A log whose record was removed by hand: the first of the prefix's."""
    pictures(folder)
    (folder / f"{prefix}_001.presses.csv").write_bytes(LOG)


def with_a_log_set_aside(folder: Path, prefix: str) -> None:
    """A log a later save moved aside, its record having been removed by hand."""
    pictures(folder)
    (folder / f"{prefix}_001.txt").write_bytes(b"")
    (folder / f"{prefix}_001.presses-without-record.csv").write_bytes(LOG)


def with_a_picture_beside(folder: Path) -> None:
    """A thirty-first picture beside the thirty."""
    pictures(folder)
    shutil.copy(SOURCE_DIR / stimulus_path(1), folder / "tangram" / "tangram31.png")


def with_records_and_logs(folder: Path, prefix: str) -> None:
    """A record from before logs were kept, one saved with its log, and later ones
    without theirs."""
    pictures(folder)
    (folder / "OLD_001.txt").write_bytes(record_bytes("2025.11.30", "OLD"))
    (folder / f"{prefix}_001.txt").write_bytes(record_bytes("2026.01.05", prefix))
    (folder / f"{prefix}_001.presses.csv").write_bytes(LOG)
    (folder / f"{prefix}_002.txt").write_bytes(record_bytes("2026.01.05", prefix))
    (folder / f"{prefix}_003.txt").write_bytes(record_bytes("2026.02.01", prefix))


def board_name_linked_to_a_record(folder: Path, prefix: str) -> None:
    """The board's picture's name is a link onto a record: a save through it would
    overwrite the record."""
    with_a_record(folder, prefix)
    (folder / BOARD_PICTURE).symlink_to(f"{prefix}_001.txt")


def record_kept_and_link_replaced(folder: Path, prefix: str, drawn: bool) -> None:
    assert (folder / f"{prefix}_001.txt").read_bytes() == EARLIER, "the record was overwritten"
    board = folder / BOARD_PICTURE
    if drawn:
        assert not board.is_symlink() and board.read_bytes().startswith(b"\x89PNG"), "no board picture of its own"


def renamed(n: int, name: str):
    def setup(folder: Path) -> None:
        without(n)(folder)
        shutil.copy(SOURCE_DIR / stimulus_path(n), folder / "tangram" / name)
    return setup


# ------------------------------------------------------------------ table --
@dataclass
class Row:
    name: str
    setup: Callable
    args: list[str]
    code: int
    # (mark, words) a line must start with; {prefix} stands for the row's prefix.
    findings: list[tuple[str, str]]
    read_only: bool = False
    full_disk: bool = False
    # Checks the folder afterwards, given it, the row's prefix and whether the board was drawn.
    after: Callable | None = None
    # The one platform the row holds for, where it holds for one alone.
    only: str | None = None


ROWS = [
    Row("good folder", pictures, ["file={prefix}"], 0, [
        ("ok", "tangram/: all 30 pictures are whole and fit their 100 x 100 places"),
        ("ok", "a new file can be made in the study folder "),
        ("ok", "the first record would be {prefix}_001.txt"),
    ]),
    Row("a record under the code already", with_a_record, ["file={prefix}"], 0, [
        ("warning", "records for {prefix} exist already: {prefix}_001.txt. Is this participant's code right?"),
        ("ok", "the first record would be {prefix}_002.txt"),
    ]),
    Row("records under the code already", with_records(4), ["file={prefix}"], 0, [
        ("warning", "records for {prefix} exist already: {prefix}_001.txt ... {prefix}_004.txt. "
                    "Is this participant's code right?"),
        ("ok", "the first record would be {prefix}_005.txt"),
    ]),
    Row("a press log without its record", with_a_log_alone, ["file={prefix}"], 0, [
        ("warning", "1 press log has no record beside it: {prefix}_001.presses.csv (its record moved or removed by "
                    "hand?); the collector leaves it out, and the next record saved under its number moves it aside, "
                    "to a name ending in .presses-without-record.csv"),
        ("ok", "the first record would be {prefix}_001.txt"),
    ]),
    Row("a press log moved aside", with_a_log_set_aside, ["file={prefix}"], 0, [
        ("warning", "1 press log lost its record and went aside when a new record took the number: "
                    "{prefix}_001.presses-without-record.csv; the collector leaves them out"),
    ]),
    Row("records without their press logs", with_records_and_logs, ["file={prefix}"], 0, [
        ("warning", "2 records have no press log, although saved since logs were kept ({prefix}_001.txt has one): "
                    "{prefix}_002.txt, {prefix}_003.txt (the log removed"),
        ("ok", "the first record would be {prefix}_004.txt"),
    ]),
    Row("no participant's code given", pictures, [], 0, [
        ("warning", "no participant's code was checked, since none was given: without file=, records are named "
                    "by the start time, as za_ravuroz_"),
    ]),
    Row("a blank in the code", pictures, ["file={prefix}", "07"], 1, [
        ("problem", 'The name given by file= goes on past a blank: "file={prefix} 07" was typed'),
    ]),
    Row("picture under another ending", renamed(17, "tangram17.jpg"), ["file={prefix}"], 1, [
        ("problem", "tangram/tangram17.png is missing: the participant would see an empty frame; "
                    "tangram/tangram17.jpg is there: rename it tangram17.png"),
    ]),
    Row("board picture's name linked to a record", board_name_linked_to_a_record, ["file={prefix}"], 0, [],
        after=record_kept_and_link_replaced),
    Row("picture with transparent areas", replaced(9, png_see_through(20, 10)), ["file={prefix}"], 0, [
        ("warning", "tangram/tangram09.png has transparent areas (20 of its 200 pixels): the board shows them as "
                    "black (#000000), not see-through"),
        ("ok", "tangram/: all 30 pictures are whole and fit their 100 x 100 places"),
    ]),
    Row("full disk", pictures, ["file={prefix}"], 1, [
        ("problem", "no record can be saved in the study folder "),
    ], full_disk=True),
    Row("no tangram folder", lambda folder: None, ["file={prefix}"], 1, [
        ("problem", "there is no folder tangram/ here: the participant would see thirty empty frames"),
    ]),
    Row("missing picture", without(7), ["file={prefix}"], 1, [
        ("problem", "tangram/tangram07.png is missing: the participant would see an empty frame"),
    ]),
    Row("cut-off picture", cut_off(12), ["file={prefix}"], 1, [
        ("problem", "Cannot show the picture tangram/tangram12.png: damaged PNG picture"),
    ]),
    Row("too-large picture", replaced(20, png(6000, 6000, rows=False)), ["file={prefix}"], 1, [
        ("problem", "Cannot show the picture tangram/tangram20.png: the picture is too large: 6000 by 6000 pixels"),
    ]),
    Row("oversized picture", replaced(5, png(300, 120)), ["file={prefix}"], 1, [
        ("problem", "tangram/tangram05.png is 300 x 120 pixels, larger than its 100 x 100 place: "
                    "it spills over its neighbours"),
    ]),
    Row("folder where nothing can be written", pictures, ["file={prefix}"], 1, [
        ("problem", "no record can be saved in the study folder "),
    ], read_only=True),
    Row("prefix that cannot name a file", pictures, ["file={prefix}|1"], 1, [
        ("problem", "file={prefix}|1 cannot name a record: it holds the character |, "
                    "which Windows does not allow in file names"),
    ]),
    Row("file= folder not made yet", pictures, ["file=data/{prefix}"], 1, [
        ("problem", "the folder data/ named by file=data/{prefix} does not exist: "
                    "no record could be saved until it is made"),
    ]),
    Row("an argument the task would ignore", pictures, ["File={prefix}"], 2, []),
    Row("pictures smaller than their places", replaced(4, png(80, 80)), ["file={prefix}"], 0, [
        ("ok", "tangram/: all 30 pictures are whole and fit their 100 x 100 places"),
        ("warning", "1 picture is smaller than 100 x 100: tangram/tangram04.png (80 x 80, in a frame of 88 x 88). "
                    "Each sits at the top left of its place and its frame shrinks to it"),
    ]),
    Row("a picture beside the thirty", with_a_picture_beside, ["file={prefix}"], 0, [
        ("warning", "tangram/tangram31.png is not shown: the board shows tangram/tangram01.png to tangram30.png alone"),
    ]),
    Row("a drive letter without a folder", pictures, ["file=P:01"], 1, [
        ("problem", "file=P:01 cannot name a record: it names drive P: with no \\ after the colon, so the record "
                    "would go to whichever folder drive P: last used"),
    ], only="windows"),
    Row("a leading dot", pictures, ["file=.{prefix}"], 1, [
        ("problem", "file=.{prefix} cannot name a record: it starts with a dot, which hides the file from the lab's "
                    "file manager"),
    ], only="linux"),
]


# --------------------------------------------------------------- running --
@pytest.fixture(scope="session")
def polish_locale(tmp_path_factory) -> Path:
    """pl_PL.UTF-8 compiled into a folder of its own; the system is left as it is."""
    return compiled_locales(tmp_path_factory.mktemp("locale"), "pl_PL")


@pytest.fixture
def small_disk():
    """Mounts a 1 MB file system over a folder, to be filled up."""
    mounted: list[Path] = []

    def make(folder: Path) -> None:
        if os.geteuid() != 0 or not shutil.which("mount"):
            pytest.skip("mounting a small file system needs root and mount")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(folder)],
                          capture_output=True).returncode:
            pytest.skip("this system refuses to mount a tmpfs (a container without the right)")
        mounted.append(folder)

    yield make
    for folder in mounted:
        subprocess.run(["umount", str(folder)], check=True)


def fill(folder: Path) -> None:
    """Writes a file until the disk is full."""
    fd = os.open(folder / "filler", os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 4096):
            pass
    except OSError:
        pass
    finally:
        os.close(fd)


@pytest.fixture
def read_only(request):
    """Makes a folder read-only where it is, by a read-only bind mount over it."""
    mounted: list[Path] = []

    def make(folder: Path) -> None:
        if os.geteuid() != 0 or not shutil.which("mount"):
            pytest.skip("a read-only bind mount needs root and mount")
        if subprocess.run(["mount", "--bind", str(folder), str(folder)], capture_output=True).returncode:
            pytest.skip("this system refuses bind mounts (a container without the right)")
        mounted.append(folder)
        if subprocess.run(["mount", "-o", "remount,bind,ro", str(folder)], capture_output=True).returncode:
            pytest.skip("this system refuses to make a bind mount read-only")

    yield make
    for folder in mounted:
        subprocess.run(["umount", str(folder)], check=True)


def command(request, platform: str, polish_locale: Path | None) -> tuple[list[str], dict]:
    option = "--check-linux" if platform == "linux" else "--check-windows"
    program = request.config.getoption(option)
    if not program:
        pytest.skip(f"no program given ({option})")
    program = str(Path(program).resolve())
    env = dict(os.environ)
    if platform == "linux":
        # No display: the check says the monitor went unchecked.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        return [program], env
    env.setdefault("WINEPREFIX", str(SOURCE_DIR / "build-windows" / "wine"))
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("LC_ALL", "LC_CTYPE", "LANGUAGE"):
        env.pop(name, None)
    if platform == "windows-pl":
        env.update(LOCPATH=str(polish_locale), LANG="pl_PL.UTF-8")
    else:
        env["LANG"] = "en_US.UTF-8"
    return ["wine", program], env


@pytest.mark.parametrize("platform", PLATFORMS)
@pytest.mark.parametrize("row", ROWS, ids=[row.name for row in ROWS])
def test_study_folder(request, tmp_path, read_only, small_disk, polish_locale, row: Row, platform: str):
    if row.only and not platform.startswith(row.only):
        pytest.skip(f"{row.only} only")
    folder_word, prefix = WORDS[platform]
    encoding = ENCODING[platform]
    folder = tmp_path / folder_word
    folder.mkdir()
    if row.full_disk:
        small_disk(folder)
    row.setup(*((folder, prefix) if "prefix" in row.setup.__code__.co_varnames[:2] else (folder,)))
    if row.read_only:
        read_only(folder)
    if row.full_disk:
        fill(folder)
    args, env = command(request, platform, polish_locale)
    before = sorted(p.name for p in folder.iterdir())

    # Files, not pipes: Wine's helper processes would hold a pipe open after the run.
    out_path, err_path = tmp_path / "out.txt", tmp_path / "err.txt"
    with out_path.open("wb") as out, err_path.open("wb") as err:
        # Arguments go in as Linux text; Wine hands them on in the system's code page.
        code = subprocess.run(args + [a.format(prefix=prefix) for a in row.args], cwd=folder,
                              env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120).returncode
    output = out_path.read_bytes().decode(encoding)
    errors = err_path.read_bytes().decode(encoding, "replace")
    report = f"exit {code}\n--- standard output\n{output}--- standard error\n{errors}"
    assert code == row.code, report
    drawn = f"ok       the board as the participant will see it: {BOARD_PICTURE}\n" in output
    assert sorted(p.name for p in folder.iterdir()) == sorted(set(before) | ({BOARD_PICTURE} if drawn else set())), \
        "the check left something behind\n" + report

    if row.after:
        row.after(folder, prefix, drawn)
    if row.code == 2:
        assert output == "" and "the task takes only file=PREFIX" in errors, report
        return
    lines = output.splitlines()
    assert lines[0].startswith("Study folder: ") and lines[0].endswith(folder_word), report
    findings = lines[1:-1]
    expected = [(mark, words.format(prefix=prefix)) for mark, words in row.findings]
    for mark, words in expected:
        assert any(line.startswith(f"{mark:<9}{words}") for line in findings), f"no {mark}: {words}\n" + report
    # No problem beyond those the row names.
    problems = [line for line in findings if line.startswith("problem  ")]
    assert len(problems) == sum(mark == "problem" for mark, _ in expected), report
    assert all(line.split(" ", 1)[0] in ("ok", "warning", "problem") for line in findings), report
    warnings = sum(line.startswith("warning  ") for line in findings)
    plural = lambda n, word: f"{n} {word}" + ("" if n == 1 else "s")
    assert lines[-1] == (f"A session can run as is ({plural(warnings, 'warning')})." if row.code == 0 else
                         f"A session cannot run as is: {plural(len(problems), 'problem')}, "
                         f"{plural(warnings, 'warning')}."), report


@pytest.mark.parametrize("platform", PLATFORMS)
def test_report_that_cannot_be_written(request, tmp_path, polish_locale, platform: str):
    """A report lost to a full disk is said on standard error and is no "can run as
    is": exit 2, never 0."""
    folder = tmp_path / WORDS[platform][0]
    folder.mkdir()
    pictures(folder)
    args, env = command(request, platform, polish_locale)
    err_path = tmp_path / "err.txt"
    with open("/dev/full", "wb") as out, err_path.open("wb") as err:
        code = subprocess.run(args + [f"file={WORDS[platform][1]}"], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120).returncode
    errors = err_path.read_bytes().decode(ENCODING[platform], "replace")
    assert code == 2, f"exit {code}\n{errors}"
    assert "tangram-check: standard output: cannot write the report: " in errors, errors
