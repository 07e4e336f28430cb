"""The page's record against the Linux program's for the same presses: the same
bytes but for the values of the clock and of the machine."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from board_layout import CONFIRM_BUTTON, SILVER, panel_origin, tile_origin
from page_driver import SCREEN_H, SCREEN_W, Shot, poll

SOURCE_DIR = Path(__file__).resolve().parents[2]
PRESSES = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21, 30, 30, 4, 22)  # 30 and 4 pressed twice
# Lines whose value is the clock's or the machine's; the rest must match byte for byte.
MACHINE_KEYS = {b"date", b"time", b"screen_no", b"screen_x", b"screen_y", b"screen_fr", b"compname", b"compmac",
                b"username", b"duration"}


def masked(record: bytes) -> list[bytes]:
    lines = record.split(b"\r\n")
    return [line.split(b"\t")[0] + b"\t*" if line.split(b" ")[0] in MACHINE_KEYS else line for line in lines]


class LinuxRun:
    """The Linux program on a virtual screen of its own, pressed with xdotool."""

    def __init__(self, program: Path, study: Path):
        self.env = {**os.environ, "DISPLAY": ""}
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                                      "-nolisten", "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DISPLAY"] = ":" + self.xvfb.stdout.readline().decode().strip()
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.said = study.parent / "linux-task.log"
        with open(self.said, "wb") as said:
            self.task = subprocess.Popen([str(program), "file=P01"], cwd=study, env=self.env,
                                         stdout=said, stderr=subprocess.STDOUT)
        self.panel = panel_origin(SCREEN_W, SCREEN_H)

    def shot(self) -> Shot:
        return Shot(subprocess.run(["import", "-window", "root", "png:-"], env=self.env, capture_output=True,
                                   check=True).stdout)

    def outline(self, n: int) -> tuple[int, int, int]:
        x, y = tile_origin(n)
        return self.shot().px(self.panel[0] + x - 2, self.panel[1] + y - 2)

    def press(self, x: int, y: int):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=self.env, check=True)

    def press_frame(self, n: int):
        x, y = tile_origin(n)
        before = self.outline(n)
        self.press(self.panel[0] + x + 50, self.panel[1] + y + 50)
        assert poll(10, lambda: self.outline(n) != before), f"frame {n} did not change"

    def close(self):
        for process in (self.task, self.xvfb):
            if process.poll() is None:
                process.kill()
            process.wait()


def pressed_on_the_desktop(program: Path, study: Path, presses) -> None:
    """The Linux program run in study, its frames pressed in that order, then "DALEJ
    >>": it ends once the record is saved."""
    linux = LinuxRun(program, study)
    try:
        assert poll(20, lambda: linux.outline(1) == SILVER), \
            f"the Linux program's board never showed (exit {linux.task.poll()}, on {linux.env['DISPLAY']}): " \
            + linux.said.read_text(errors="replace")
        for n in presses:
            linux.press_frame(n)
        x, y = CONFIRM_BUTTON.centre()
        linux.press(linux.panel[0] + x, linux.panel[1] + y)
        assert poll(20, lambda: linux.task.poll() is not None), "the Linux program did not end after saving"
    finally:
        linux.close()


def test_the_page_writes_the_desktop_record_for_the_same_presses(request, page, tmp_path):
    program = request.config.getoption("--task-linux")
    if not program:
        pytest.skip("give --task-linux to compare with the Linux program")
    study = tmp_path / "study"
    study.mkdir()
    shutil.copytree(SOURCE_DIR / "tangram", study / "tangram")
    pressed_on_the_desktop(Path(program).resolve(), study, PRESSES)
    desktop = (study / "P01_001.txt").read_bytes()

    page.open("file=P01")
    page.start()
    for n in PRESSES:
        page.press_frame(n)
    page.press_dalej()
    assert page.end_screen() == "The record is offered as a download named P01_001.txt."
    browser = page.download("P01_001.txt")
    assert masked(browser) == masked(desktop)
    assert browser.count(b"\r\n") == desktop.count(b"\r\n") == 18
