"""The record and its press log on a slow disk, with the program stopped in the
middle of writing them: a name a record can have holds the whole record or
nothing, a log is there only beside its own whole record, and what a stopped save
leaves behind is taken for a record neither by the collector nor by the next
save's numbering.

The slow disk is the slow_writes LD_PRELOAD library (tests/e2e/slow_writes.c),
built beside the Linux program (BUILD/tests/slow_writes.so) or named by
SLOW_WRITES_LIB; a disk without links or a no-replace rename, as FAT through
FUSE, is the disk_faults one (tests/disk_faults.c, BUILD/tests/disk_faults.so or
DISK_FAULTS_LIB); the collector is BUILD/records/tangram-records or
TANGRAM_RECORDS.
"""

import os
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import check_press_log, check_record, logs_in, poll, record_values

pytestmark = pytest.mark.only("linux")

EASY_MEDIUM_HARD = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21)
# The stall is long enough for the signal to land inside it, short enough to wait out.
STALL_SECONDS = 3


def built_beside(request, env: str, relative: str) -> Path:
    """A program or library of the Linux program's build folder, or env's value."""
    given = os.environ.get(env)
    linux = request.config.getoption("--task-linux")
    path = Path(given) if given else Path(linux).resolve().parents[1] / relative
    if not path.is_file():
        pytest.fail(f"no {path} (build it, or name it in {env})")
    return path.resolve()


@pytest.fixture(scope="session")
def slow_writes(request) -> Path:
    return built_beside(request, "SLOW_WRITES_LIB", "tests/slow_writes.so")


@pytest.fixture(scope="session")
def disk_faults(request) -> Path:
    return built_beside(request, "DISK_FAULTS_LIB", "tests/disk_faults.so")


@pytest.fixture(scope="session")
def collector(request) -> Path:
    return built_beside(request, "TANGRAM_RECORDS", "records/tangram-records")


def record_named(folder: Path) -> list[str]:
    """Every name in folder that has a record's form, *_NNN.txt."""
    names = []
    for path in folder.iterdir():
        stem, dot, ext = path.name.rpartition(".")
        digits = stem.rpartition("_")[2]
        if dot and ext == "txt" and "_" in stem and len(digits) >= 3 and digits.isdigit():
            names.append(path.name)
    return sorted(names)


def leftovers(folder: Path) -> list[str]:
    """What the study folder holds besides the pictures, records and press logs."""
    kept = {"tangram", *record_named(folder), *logs_in(folder)}
    return sorted(p.name for p in folder.iterdir() if p.name not in kept)


def temporary_files(names: list[str]) -> bool:
    return all(name.startswith(".") and name.endswith(".tmp") for name in names)


SIGNALS = [
    pytest.param(signal.SIGTERM, 0, id="SIGTERM"),
    pytest.param(signal.SIGHUP, 0, id="SIGHUP"),
    pytest.param(signal.SIGINT, 0, id="SIGINT"),
    # Nothing can wait for SIGKILL: the record must simply not be there yet.
    pytest.param(signal.SIGKILL, -signal.SIGKILL, id="SIGKILL"),
]


def start_with(request, task, env: dict, temporary: str) -> None:
    """The task on a disk with or without unnamed files and links (see below)."""
    if temporary == "named":
        env["SLOW_WRITES_NO_TMPFILE"] = "1"
    elif temporary == "no-links":
        env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(request.getfixturevalue("disk_faults"))]))
        env["DISK_FAULTS"] = " ".join(filter(None, ["fat", env.get("DISK_FAULTS")]))
    task.start(["file=P01"], env=env)


@pytest.mark.parametrize("stalled", ["record", "log"])
@pytest.mark.parametrize("temporary", ["unnamed", "named", "no-links"])
@pytest.mark.parametrize("sig, exit_code", SIGNALS)
def test_stopped_mid_save(request, task, study, tmp_path, slow_writes, collector, sig, exit_code, temporary, stalled):
    """A signal while the record's write, or its press log's after the whole record,
    is stalled after 100 bytes: a request to end waits for the save and ends with 0,
    the whole record and its log; SIGKILL leaves neither. Either way the collector
    and the next save see only whole records.
    "named": the file system has no unnamed files, so the save writes named
    temporary files first, which SIGKILL leaves behind. "no-links": nor hard links,
    nor a rename that refuses to replace, as on FAT or exFAT through FUSE (the
    disk_faults stand-in, BUILD/tests/disk_faults.so or DISK_FAULTS_LIB)."""
    mark = tmp_path / "stalled"
    env = {"LD_PRELOAD": str(slow_writes), "SLOW_WRITES_DIR": str(study.resolve()),
           "SLOW_WRITES_MARK": str(mark), "SLOW_WRITES_SECONDS": str(STALL_SECONDS),
           # The first file written there is start-up's, made to see that the folder takes one.
           "SLOW_WRITES_FILE": "2" if stalled == "record" else "3"}
    start_with(request, task, env, temporary)
    task.wait_board()
    task.select(*EASY_MEDIUM_HARD)
    task.expect_counter("green", "enabled")
    task.press_dalej()
    assert poll(10, mark.exists), f"the {stalled}'s writing never began"
    task.signal(sig)
    rc = task.wait_exit(STALL_SECONDS + 10)
    assert rc == exit_code, f"exit code {rc} after {sig.name} mid-save, expected {exit_code}"

    names = record_named(study)
    for name in names:
        record_values(study / name)  # 18 whole lines, or the test fails here
    if exit_code == 0:
        assert names == ["P01_001.txt"], f"records after {sig.name}: {names}"
        check_record(study / "P01_001.txt", task, "P01", 7, 3, 1)
        check_press_log(study / "P01_001.txt", EASY_MEDIUM_HARD)
        assert logs_in(study) == ["P01_001.presses.csv"]
        assert leftovers(study) == [], f"left in the study folder: {leftovers(study)}"
    else:
        assert names == [], f"a record appeared although the save was killed: {names}"
        assert logs_in(study) == [], f"a press log appeared although the save was killed: {logs_in(study)}"
        left = leftovers(study)
        if temporary == "unnamed":
            assert left == [], f"left in the study folder: {left}"
        else:
            # The record's, and the log's too once its writing began.
            wanted = 1 if stalled == "record" else 2
            assert len(left) == wanted and temporary_files(left), \
                f"expected {wanted} temporary files left by the kill, found {left}"
            if stalled == "log":
                assert sum(name_holds_record(study / name) for name in left) == 1, "the record's whole temporary file"

    # The collector reads only whole records: the left temporary file is no record.
    table = subprocess.run([str(collector), str(study)], capture_output=True, text=True)
    rows = table.stdout.splitlines()[1:]
    if exit_code == 0:
        assert (table.returncode, len(rows)) == (0, 1), f"collector: {table.returncode}, {table.stdout}{table.stderr}"
        # The selection from the log beside it; no offset from UTC for a desktop record.
        assert rows[0].endswith(",1 2 3 4 5 6 7 11 12 13 21,11,"), rows[0]
    else:
        assert table.returncode == 1 and rows == [] and "no records" in table.stderr, \
            f"collector: {table.returncode}, {table.stdout}{table.stderr}"

    # The next save takes the smallest number no record has.
    save_again(task)
    expected = "P01_001.txt" if exit_code != 0 else "P01_002.txt"
    assert record_named(study) == sorted({*names, expected}), f"records: {record_named(study)}"
    check_record(study / expected, task, "P01", 10, 1, 0)
    check_press_log(study / expected, range(1, 12))


def kill_when_begun(task, mark: Path, what: str) -> None:
    """The sample selection confirmed, and SIGKILL once the stand-in marks what."""
    task.wait_board()
    task.select(*EASY_MEDIUM_HARD)
    task.press_dalej()
    assert poll(10, mark.exists), f"{what} never began"
    task.signal(signal.SIGKILL)
    assert task.wait_exit(10) == -signal.SIGKILL


def save_again(task) -> None:
    """The next session, on a disk without faults: 1 to 11 selected and saved."""
    task.start(["file=P01"])
    task.wait_board()
    task.select(*range(1, 12))
    task.press_dalej()
    assert task.wait_exit() == 0


def name_holds_record(path: Path) -> bool:
    try:
        record_values(path)
        return True
    except AssertionError:
        return False


@pytest.mark.parametrize("temporary", ["unnamed", "named", "no-links"])
def test_killed_between_record_and_log(request, task, study, tmp_path, collector, temporary):
    """SIGKILL once the record has its name and before its press log has one (the
    disk_faults stand-in's stall-log): the whole record is there alone, the
    collector gives its row without a selection, and the next save takes the next
    number with its own log."""
    mark = tmp_path / "named"
    env = {"LD_PRELOAD": str(request.getfixturevalue("disk_faults")), "DISK_FAULTS": "stall-log",
           "DISK_FAULTS_MARK": str(mark)}
    if temporary == "named":
        env["DISK_FAULTS"] = "no-unnamed stall-log"
    start_with(request, task, env, "no-links" if temporary == "no-links" else "unnamed")
    kill_when_begun(task, mark, "the press log's naming")

    assert record_named(study) == ["P01_001.txt"]
    check_record(study / "P01_001.txt", task, "P01", 7, 3, 1)
    assert logs_in(study) == [], f"a press log without its whole pair: {logs_in(study)}"
    left = leftovers(study)
    assert left == [] if temporary == "unnamed" else (len(left) == 1 and temporary_files(left)), f"left: {left}"

    table = subprocess.run([str(collector), str(study)], capture_output=True, text=True)
    rows = table.stdout.splitlines()[1:]
    assert table.returncode == 0 and len(rows) == 1 and rows[0].endswith(",,"), table.stdout + table.stderr

    save_again(task)
    assert record_named(study) == ["P01_001.txt", "P01_002.txt"]
    assert logs_in(study) == ["P01_002.presses.csv"]
    check_press_log(study / "P01_002.txt", range(1, 12))


@pytest.mark.parametrize("error, words", [("", "Input/output error"), ("ENOSPC", "No space left on device"),
                                          ("EDQUOT", "Disk quota exceeded"), ("EACCES", "Permission denied")])
def test_log_that_cannot_be_named_is_told(task, study, disk_faults, error, words):
    """Once the record has its name, the disk refuses the log's (linkat failing):
    a box says the record is saved and the log is not, and why; then the task ends
    with 0, the record whole and alone."""
    task.start(["file=P01"], env={"LD_PRELOAD": str(disk_faults), "DISK_FAULTS": "log-name",
                                  "DISK_FAULTS_ERRNO": error})
    task.wait_board()
    task.select(*EASY_MEDIUM_HARD)
    task.press_dalej()
    task.expect_error_box("saved as P01_001.txt", "press log is not", words)
    task.key("Return")
    assert task.wait_exit() == 0
    assert record_named(study) == ["P01_001.txt"] and logs_in(study) == []
    check_record(study / "P01_001.txt", task, "P01", 7, 3, 1)


def test_killed_between_claim_and_rename(task, study, tmp_path, disk_faults, collector):
    """Where neither links nor a no-replace rename exist, the free name is claimed
    by an empty file and the synced temporary file then renamed over it. SIGKILL
    between the two leaves that empty file and the whole temporary file: the
    collector names the empty file and makes no row of it, and the next save
    takes the next number, never the claimed one."""
    mark = tmp_path / "claimed"
    task.start(["file=P01"], env={"LD_PRELOAD": str(disk_faults), "DISK_FAULTS": "fat stall-rename",
                                  "DISK_FAULTS_MARK": str(mark)})
    kill_when_begun(task, mark, "the rename over the claimed name")

    assert record_named(study) == ["P01_001.txt"]
    assert (study / "P01_001.txt").read_bytes() == b"", "the claimed name holds more than nothing"
    assert logs_in(study) == [], f"a press log beside no record: {logs_in(study)}"
    left = leftovers(study)
    # The record's whole temporary file, and its log's.
    assert len(left) == 2 and temporary_files(left), f"left: {left}"
    assert sum(name_holds_record(study / name) for name in left) == 1, "no whole record among the temporary files"

    table = subprocess.run([str(collector), str(study)], capture_output=True, text=True)
    assert table.returncode == 1 and table.stdout.splitlines()[1:] == [], table.stdout
    assert "P01_001.txt: line 1: the file is empty, not a record" in table.stderr, table.stderr

    save_again(task)
    assert record_named(study) == ["P01_001.txt", "P01_002.txt"]
    check_record(study / "P01_002.txt", task, "P01", 10, 1, 0)
