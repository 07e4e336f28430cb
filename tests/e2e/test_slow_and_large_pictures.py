"""Pictures that are slow to read or too large: the task still answers at once."""

import signal
import struct

import pytest

from board_layout import stimulus_path
from conftest import check_frame, panel_hidden, poll, text_holds

linux_only = pytest.mark.only("linux")
windows_only = pytest.mark.only("windows")


def leave(task, how: str) -> None:
    if how == "Escape":
        task.key("Escape")
    elif how == "corner":
        task.press(0, 0, 1)
    elif how == "SIGTERM":
        task.signal(signal.SIGTERM)
    else:
        task.post_message(how)


@pytest.mark.parametrize("how", ["Escape", "corner", pytest.param("SIGTERM", marks=linux_only),
                                 pytest.param("CLOSE", marks=windows_only)])
def test_way_out_during_a_stalled_read(task, study, stall_reads, tmp_path, how):
    """Reads of one picture stall for ten minutes: the window is up, the board is
    not, and a way out still ends the task, long before the read could return."""
    mark = tmp_path / "stalled"
    task.start(env={"LD_PRELOAD": str(stall_reads), "STALL_READS_NAME": "tangram05.png",
                    "STALL_READS_SECONDS": "600", "STALL_READS_MARK": str(mark)})
    task.wait_window()
    assert poll(10, mark.exists), "the program never read tangram05.png"
    if how != "corner":
        task.wait_keys()
    panel_hidden(task.screen.snap())
    leave(task, how)
    # How soon is the benchmark's business; here only that the stalled read does
    # not hold the way out (a minute, for a busy machine, against ten).
    task.expect_clean_exit(timeout=60)


def test_slow_read_delays_only_the_board(task, study, stall_reads, tmp_path):
    """A short stall: the board comes once the read goes on, whole and as usual."""
    mark = tmp_path / "stalled"
    task.start(env={"LD_PRELOAD": str(stall_reads), "STALL_READS_NAME": "tangram05.png",
                    "STALL_READS_SECONDS": "2", "STALL_READS_MARK": str(mark)})
    task.wait_window()
    assert poll(10, mark.exists), "the program never read tangram05.png"
    shot = task.wait_board(timeout=15, steady=True)
    check_frame(shot, 5, 108, 108, study / "tangram/tangram05.png")
    task.key("Escape")
    task.expect_clean_exit()


def huge_targa(path) -> None:
    """8192 x 8192 run-length Targa of one colour, about 2 MB on disk."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 8192, 8192, 24, 0x20)
    # 128 equal pixels per packet.
    path.write_bytes(header + b"\xff\x80\x40\x20" * (8192 * 8192 // 128))


@pytest.fixture
def huge_study(study):
    for n in range(1, 6):
        huge_targa(study / stimulus_path(n))
    return study


PEAK_LIMIT_KIB = 700 * 1024


def test_huge_pictures_too_large(task, huge_study):
    """Five 8192 x 8192 pictures: an error box names one as too large, memory stays
    under 700 MB, and Escape ends the task."""
    task.start()
    text = task.expect_error_box("too large")
    assert any(text_holds(text, f"tangram0{n}.png") for n in range(1, 6)), \
        f"error box says {text!r}; expected it to name one of the large pictures"
    assert "damaged" not in text.lower(), f"error box says {text!r}: too large, not damaged"
    panel_hidden(task.screen.snap())
    task.key("Return")
    assert poll(5, task.error_box_gone), "Return did not close the error box"
    task.wait_keys()
    peak = task.peak_rss_kib()
    task.key("Escape")
    task.expect_clean_exit()
    assert peak is not None, "could not read the program's peak memory"
    print(f"peak resident memory with five huge pictures: {peak // 1024} MB")
    assert peak < PEAK_LIMIT_KIB, f"peak resident memory {peak // 1024} MB, expected under 700 MB"

