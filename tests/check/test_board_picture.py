"""The board's picture that tangram-check saves, against the running task's screen
on the same study folder: the same pixels wherever the panel is."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from board_layout import CONFIRM_BUTTON
from conftest import e2e
from test_check import SAMPLES, png


# The confirm button's caption (inside its 4-pixel frame), on the panel: the
# standard button under Wine draws it heavier into a picture (WM_PRINTCLIENT) than
# on the screen; its frame and face still count.
CAPTION_ASIDE = {"windows": CONFIRM_BUTTON.inset(4)}


def png_pixels(path: Path) -> tuple[int, int, bytes]:
    """Width, height and RGB bytes of a PNG file, read by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True,
                          check=True).stdout.split()
    rgb = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), rgb


@pytest.mark.parametrize("platform", ["linux", "windows"])
def test_board_picture_is_the_task_screen(request, xserver, tmp_path, platform):
    check, task = request.config.getoption(f"--check-{platform}"), request.config.getoption(f"--task-{platform}")
    if not check or not task:
        pytest.skip(f"needs --check-{platform} and --task-{platform}")
    wine = request.getfixturevalue("wine") if platform == "windows" else None
    study = tmp_path / "study"
    shutil.copytree(SAMPLES, study / "tangram")
    # One picture past its place, drawn over its neighbours as the participant would see it.
    (study / "tangram/tangram05.png").write_bytes(png(300, 120))
    command = [os.path.abspath(check), "file=P01"]
    output = tmp_path / "check.txt"
    # Into a file: Wine's helper processes would hold a pipe open after the run.
    with output.open("wb") as out:
        subprocess.run(["wine", *command] if wine else command, cwd=study, stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.STDOUT, env=wine.env if wine else dict(os.environ), timeout=120)
    said = output.read_bytes().decode("utf-8", "replace")
    assert "ok       the board as the participant will see it: tangram-check-board.png" in said, said
    width, height, picture = png_pixels(study / "tangram-check-board.png")
    assert (width, height) == (e2e.PANEL_W, e2e.PANEL_H)

    logdir = tmp_path / "log"
    logdir.mkdir()
    run = e2e.TaskRun(platform, os.path.abspath(task), xserver, study, logdir, wine, None, None, request.node.name)
    try:
        run.start(["file=P01"])
        shot = run.wait_board(60, steady=True)
        seen = bytes(v for pixel in shot.region(e2e.PANEL_X, e2e.PANEL_Y, e2e.PANEL_W, e2e.PANEL_H) for v in pixel)
    finally:
        run.stop()
    aside = CAPTION_ASIDE.get(platform)
    differing = [(x, y) for x, y in ((i // 3 % width, i // 3 // width) for i in range(0, len(seen), 3)
                                     if seen[i:i + 3] != picture[i:i + 3])
                 if not (aside and aside.contains(x, y))]
    if differing:
        shot.save_png(tmp_path / "screen.png")
    assert not differing, (f"{len(differing)} pixels differ, the first at panel {differing[:5]}; "
                           f"screen in {tmp_path / 'screen.png'}, picture in {study / 'tangram-check-board.png'}")
