"""The board's picture that tangram-check saves, against the running task's screen
on the same study folder: the same pixels wherever the panel is."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import e2e
from test_check import SAMPLES, png


def png_pixels(path: Path) -> tuple[int, int, bytes]:
    """Width, height and RGB bytes of a PNG file, read by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True,
                          check=True).stdout.split()
    rgb = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), rgb


def test_board_picture_is_the_task_screen(request, xserver, tmp_path):
    check, task = request.config.getoption("--check-linux"), request.config.getoption("--task-linux")
    if not check or not task:
        pytest.skip("needs --check-linux and --task-linux")
    study = tmp_path / "study"
    shutil.copytree(SAMPLES, study / "tangram")
    # One picture past its place, drawn over its neighbours as the participant would see it.
    (study / "tangram/tangram05.png").write_bytes(png(300, 120))
    done = subprocess.run([os.path.abspath(check), "file=P01"], cwd=study, capture_output=True, text=True,
                          env=dict(os.environ, DISPLAY=xserver.display), timeout=60)
    assert "ok       the board as the participant will see it: tangram-check-board.png" in done.stdout, \
        done.stdout + done.stderr
    width, height, picture = png_pixels(study / "tangram-check-board.png")
    assert (width, height) == (e2e.PANEL_W, e2e.PANEL_H)

    logdir = tmp_path / "log"
    logdir.mkdir()
    run = e2e.TaskRun("linux", os.path.abspath(task), xserver, study, logdir, None, None, None, request.node.name)
    try:
        run.start(["file=P01"])
        shot = run.wait_board(20, steady=True)
        seen = bytes(v for pixel in shot.region(e2e.PANEL_X, e2e.PANEL_Y, e2e.PANEL_W, e2e.PANEL_H) for v in pixel)
    finally:
        run.stop()
    differing = [(i // 3 % width, i // 3 // width) for i in range(0, len(seen), 3) if seen[i:i + 3] != picture[i:i + 3]]
    if differing:
        shot.save_png(tmp_path / "screen.png")
    assert not differing, (f"{len(differing)} pixels differ, the first at panel {differing[:5]}; "
                           f"screen in {tmp_path / 'screen.png'}, picture in {study / 'tangram-check-board.png'}")
