"""End-to-end fixtures: the real task program in its own X server, driven with
real pointer presses and keys (xdotool), judged by screen pixels, exit codes and
the files it leaves on disk.

Run as
    python3 -m pytest tests/e2e --task-linux PATH [--task-windows PATH]
                      [--post-message PATH] [--displays 30-39] [--wine-root DIR]
                      [--shots DIR] [--stall-reads PATH]

Every test that takes the ``task`` fixture runs once per program given: ``linux``
(the Qt program, natively) and ``windows`` (the Windows program under Wine).
``@pytest.mark.only("linux")`` keeps a scenario to one platform.

Fixtures (names are stable; other test modules build on them):
    platform      "linux" or "windows", the program under test
    xserver       the session's Xvfb (1920x1080x24): .display, .screen
    screen        pixel reads of that X server (Screen)
    wm            starts openbox for the test and stops it after (WindowManager)
    study         a scratch study folder holding a copy of the sample tangram/
    empty_study   a scratch study folder with nothing in it
    task          a program run (TaskRun), started with task.start(args, ...)
    task_for      task_for("linux" | "windows"): runs of both programs in one test
    wine          the session's Wine prefix (Windows runs only)
    stall_reads   the LD_PRELOAD library that stalls one picture's reads

Helpers for test modules (import them from conftest): the board's layout on
this screen (tile_xy, where_xy, frame_point, PANEL_*, BUTTON_CENTRE, colours; the
design itself is tests/board_layout.py), poll,
records_in, logs_in, check_record, check_press_log, record_values, check_frame,
panel_hidden, text_holds.
"""

from __future__ import annotations

import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

import pytest

# Keeps the source tree free of byte code.
sys.dont_write_bytecode = True

SOURCE_DIR = Path(__file__).resolve().parents[2]
# The board's layout and the pictures refused, shared with the other suites.
sys.path.append(str(SOURCE_DIR / "tests"))
from board_layout import (BLACK, COUNT_LABEL, CONFIRM_BUTTON, FRAME_PEN, GREEN, PANEL_DESIGN, RED,  # noqa: E402
                          SILVER, panel_origin, tile_origin)

SAMPLE_PICTURES = SOURCE_DIR / "tangram"
PLATFORMS = ("linux", "windows")

# ------------------------------------------------------------------ layout --
SCREEN_W, SCREEN_H = 1920, 1080
PANEL_X, PANEL_Y = panel_origin(SCREEN_W, SCREEN_H)
PANEL_W, PANEL_H = PANEL_DESIGN.width, PANEL_DESIGN.height
LB_SEL = COUNT_LABEL.moved(PANEL_X, PANEL_Y)
BUTTON = CONFIRM_BUTTON.moved(PANEL_X, PANEL_Y)
BUTTON_CENTRE = BUTTON.centre()


def tile_xy(n: int) -> tuple[int, int]:
    """Screen position of picture n's top-left corner."""
    x, y = tile_origin(n)
    return PANEL_X + x, PANEL_Y + y


def frame_point(n: int) -> tuple[int, int]:
    """A point on frame n's outline, where its colour is read."""
    x, y = tile_xy(n)
    return x - 2, y - 2


def where_xy(n: int, where: str) -> tuple[int, int]:
    """A point of frame n: over the picture (centre, picture-corner) or on the
    outline (outline: top-left, outline-far: bottom-right)."""
    x, y = tile_xy(n)
    return {
        "centre": (x + 50, y + 50),
        "picture-corner": (x + 99, y + 99),
        "outline": (x - 3, y - 3),
        "outline-far": (x + 103, y + 103),
    }[where]


# ------------------------------------------------------------------ polling --
def poll(seconds: float, predicate, interval: float = 0.03):
    """predicate()'s first true value within seconds, else None (or False)."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def now_ms() -> int:
    return time.time_ns() // 1_000_000


def monotonic_ms() -> int:
    return time.monotonic_ns() // 1_000_000


# ------------------------------------------------------------ pixel reads --
class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ]


_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_ZPIXMAP = 2


class Shot:
    """One read of a screen region: px(x, y) gives (r, g, b) in screen coordinates."""

    def __init__(self, left: int, top: int, width: int, height: int, data: bytes, stride: int):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.data, self.stride = data, stride

    def px(self, x: int, y: int) -> tuple[int, int, int]:
        i = (y - self.top) * self.stride + (x - self.left) * 4
        b, g, r = self.data[i], self.data[i + 1], self.data[i + 2]
        return r, g, b

    def region(self, left: int, top: int, width: int, height: int):
        """The (r, g, b) of every pixel of a rectangle, row by row."""
        return [self.px(x, y) for y in range(top, top + height) for x in range(left, left + width)]

    def rgb(self) -> bytes:
        out = bytearray(self.width * self.height * 3)
        for row in range(self.height):
            line = self.data[row * self.stride: row * self.stride + self.width * 4]
            o = row * self.width * 3
            out[o:o + self.width * 3:3] = line[2::4]
            out[o + 1:o + self.width * 3:3] = line[1::4]
            out[o + 2:o + self.width * 3:3] = line[0::4]
        return bytes(out)

    def save_png(self, path: Path) -> None:
        rgb, row = self.rgb(), self.width * 3
        raw = b"".join(b"\0" + rgb[r * row:(r + 1) * row] for r in range(self.height))

        def chunk(kind: bytes, body: bytes) -> bytes:
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        head = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
                               + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))

    def __eq__(self, other) -> bool:
        return isinstance(other, Shot) and self.data == other.data


class Screen:
    """Pixel reads of the X server's root window (what the participant sees)."""

    def __init__(self, display: str):
        self._dpy = _x11.XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display}")
        self._root = _x11.XDefaultRootWindow(self._dpy)
        self.last: Shot | None = None

    def close(self) -> None:
        if self._dpy:
            _x11.XCloseDisplay(self._dpy)
            self._dpy = None

    def snap(self, left: int = 0, top: int = 0, width: int = SCREEN_W, height: int = SCREEN_H) -> Shot:
        """A fresh read of a region (the whole screen by default); kept as .last."""
        image = _x11.XGetImage(self._dpy, self._root, left, top, width, height, 0xFFFFFFFF, _ZPIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            im = image.contents
            assert im.bits_per_pixel == 32, "expected a 24-bit screen stored in 32 bits"
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            shot = Shot(left, top, width, height, data, im.bytes_per_line)
        finally:
            _x11.XDestroyImage(image)
        if (left, top, width, height) == (0, 0, SCREEN_W, SCREEN_H):
            self.last = shot
        return shot

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """The colour at (x, y) now."""
        return self.snap(x, y, 1, 1).px(x, y)

    def frame_colour(self, n: int, shot: Shot | None = None) -> tuple[int, int, int]:
        """Frame n's outline colour, from shot or from a fresh read."""
        x, y = frame_point(n)
        return shot.px(x, y) if shot else self.pixel(x, y)

    def counter(self, shot: Shot | None = None) -> tuple[str, str]:
        """(count colour, button state): the count's text "green", "red" or
        "unclear"; the button "enabled" when its text is dark, else "disabled"."""
        shot = shot or self.snap()
        label = shot.region(*LB_SEL)
        greens = label.count(GREEN)
        reds = label.count(RED)
        count = "unclear"
        if greens > 10 and reds == 0:
            count = "green"
        if reds > 10 and greens == 0:
            count = "red"
        dark = sum(1 for r, g, b in shot.region(*BUTTON) if r < 100 and g < 100 and b < 100)
        return count, "enabled" if dark > 20 else "disabled"


# ------------------------------------------------------------------ options --
def pytest_addoption(parser):
    group = parser.getgroup("tangram", "tangram task end to end")
    group.addoption("--task-linux", metavar="PATH", help="the Linux program (tangram-task)")
    group.addoption("--task-windows", metavar="PATH", help="the Windows program (tangram-task.exe), run under Wine")
    group.addoption("--post-message", metavar="PATH",
                    help="post_window_message.exe, posts CLOSE or ENDSESSION to the task's window")
    group.addoption("--stall-reads", metavar="PATH", help="the stall_reads LD_PRELOAD library")
    group.addoption("--displays", metavar="FIRST-LAST", default=os.environ.get("E2E_DISPLAYS", "30-99"),
                    help="X display numbers to choose a free one from (default 30-99)")
    group.addoption("--wine-root", metavar="DIR", help="folder for the run's fresh Wine prefix (default: pytest's temporary folder)")
    group.addoption("--shots", metavar="DIR", help="also keep the screenshots taken in DIR")


def pytest_configure(config):
    config.addinivalue_line("markers", "only(platform): the scenario exists on one platform only")
    if not config.getoption("--help") and not config.getoption("--task-linux") \
            and not config.getoption("--task-windows") and not config.getoption("--collect-only"):
        raise pytest.UsageError("give --task-linux PATH and/or --task-windows PATH")
    for name in ("--task-linux", "--task-windows", "--post-message", "--stall-reads"):
        value = config.getoption(name)
        if value and not os.path.isfile(value):
            raise pytest.UsageError(f"{name}: no such file: {value}")


def pytest_generate_tests(metafunc):
    if "platform" not in metafunc.fixturenames:
        return
    config = metafunc.config
    given = [p for p in PLATFORMS if config.getoption(f"--task-{p}")]
    only = metafunc.definition.get_closest_marker("only")
    if only:
        given = [p for p in given if p in only.args]
    metafunc.parametrize("platform", given, scope="session")


def pytest_sessionfinish(session, exitstatus):
    # A run that tested nothing must not pass for a clean one.
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
        reporter = session.config.pluginmanager.get_plugin("terminalreporter")
        if reporter:
            reporter.write_line("no scenario ran: counted as a failure", red=True)


@pytest.fixture(autouse=True)
def _only_on_its_platform(request):
    """Rows of a scenario table marked only(...) run on those platforms alone."""
    marker = request.node.get_closest_marker("only")
    if marker and "platform" in request.fixturenames:
        if request.getfixturevalue("platform") not in marker.args:
            pytest.skip(f"{' and '.join(marker.args)} only")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call" and report.failed:
        item.stash[_FAILED] = True
    if report.failed and report.when in ("setup", "call"):
        # What the program and the window manager said, and what was on the
        # screen: a failure under load is rarely seen twice.
        for title, text in _diagnostics(item):
            report.sections.append((title, text))


_FAILED = pytest.StashKey[bool]()
# The program runs and the window manager of the running test, for diagnostics.
_RUNS = pytest.StashKey[list]()
_WM = pytest.StashKey[object]()


def _tail(path: Path, lines: int = 40) -> str:
    try:
        text = Path(path).read_text(errors="replace").splitlines()
    except OSError as e:
        return f"(unreadable: {e})"
    return "\n".join(text[-lines:]) if text else "(empty)"


def window_list() -> str:
    """The named windows of the X server, with their state and place."""
    ids = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True, text=True).stdout.split()
    rows = []
    for wid in ids:
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        name = re.search(r'xwininfo: Window id: \S+ (.*)', info)
        state = re.search(r"Map State: (\S+)", info)
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
        w = re.search(r"Width: (\d+)", info)
        h = re.search(r"Height: (\d+)", info)
        if name and state and x and y and w and h:
            rows.append(f"{wid} {name[1]} {state[1]} {w[1]}x{h[1]}+{x[1]}+{y[1]}")
        else:
            rows.append(f"{wid} (gone)")
    focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    rows.append(f"focus: {focus.stdout.strip() or focus.stderr.strip()}")
    return "\n".join(rows)


def _diagnostics(item) -> list[tuple[str, str]]:
    sections = []
    for run in item.stash.get(_RUNS, []):
        sections.append((f"program ({run.platform}): {run.state()}", _tail(run.log)))
    manager = item.stash.get(_WM, None)
    if manager is not None:
        sections.append((f"openbox: {manager.state()}", _tail(manager.log)))
    if "DISPLAY" in os.environ:
        try:
            sections.append(("windows", window_list()))
        except OSError as e:
            sections.append(("windows", f"(no list: {e})"))
    return sections


# ----------------------------------------------------------------- X server --
class XServer:
    """A running Xvfb: .display (":N"), .screen (Screen), .root (window id)."""

    def __init__(self, display: str, process: subprocess.Popen, log: Path):
        self.display, self.process, self.log = display, process, log
        self.screen = Screen(display)
        self.root = int(_x11.XDefaultRootWindow(self.screen._dpy))
        self.root_props = self.root_properties()

    def root_properties(self) -> set[str]:
        out = subprocess.run(["xprop", "-root", "-display", self.display], capture_output=True, text=True).stdout
        names = set()
        for line in out.splitlines():
            name = line.split("(", 1)[0].split(":", 1)[0]
            if name and (name[0].isalpha() or name[0] == "_"):
                names.add(name)
        return names

    def alive(self) -> bool:
        return self.process.poll() is None


def _display_numbers(spec: str):
    first, _, last = spec.partition("-")
    return range(int(first), int(last or first) + 1)


@pytest.fixture(scope="session")
def session_dir(tmp_path_factory) -> Path:
    return tmp_path_factory.mktemp("tangram-e2e")


@pytest.fixture(scope="session")
def xserver(request, session_dir):
    """Xvfb 1920x1080x24 on the first free display of --displays, for the whole run."""
    runtime = session_dir / "runtime"
    runtime.mkdir(mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = str(runtime)
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.environ["LC_ALL"] = "C"
    for n in _display_numbers(request.config.getoption("--displays")):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        log = session_dir / f"xvfb.{n}.log"
        # -noreset: a server that resets whenever its last client leaves drops
        # the connection of a program starting at that moment.
        process = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
                                    "-nolisten", "tcp", "-noreset"],
                                   stdout=log.open("w"), stderr=subprocess.STDOUT)

        def answers():
            if process.poll() is not None:
                return True
            try:
                # Ours, not a rival started at the same moment.
                if Path(f"/tmp/.X{n}-lock").read_text().strip() != str(process.pid):
                    return False
            except OSError:
                return False
            return subprocess.run(["xdpyinfo", "-display", f":{n}"], capture_output=True).returncode == 0

        poll(10, answers, 0.05)
        if process.poll() is None and answers():
            os.environ["DISPLAY"] = f":{n}"
            server = XServer(f":{n}", process, log)
            yield server
            server.screen.close()
            process.terminate()
            process.wait(10)
            return
        process.kill()
        process.wait()
    pytest.fail(f"no free X display in {request.config.getoption('--displays')}")


@pytest.fixture
def screen(xserver) -> Screen:
    """Pixel reads of the session's X server."""
    assert xserver.alive(), "the X server has ended"
    return xserver.screen


class WindowManager:
    """openbox with its stock configuration (which binds alt+F4 to close)."""

    def __init__(self, xserver: XServer, home: Path):
        self.xserver, self.home = xserver, home
        self.log = home / "openbox.log"
        self.process = None

    def state(self) -> str:
        if not self.process:
            return "not running"
        rc = self.process.poll()
        return "running" if rc is None else f"ended with {rc}"

    def start(self) -> None:
        self.home.mkdir(parents=True, exist_ok=True)
        env = dict(os.environ, HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"))
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                        stdout=self.log.open("w"), stderr=subprocess.STDOUT)

        # openbox sets its check window on the root as soon as it claims the screen,
        # then reads its configuration, theme and fonts. A window mapped in that span
        # may never be managed: it stays unmapped for good, and a program started then
        # never shows its window. Ready is when a window mapped now gets framed; a
        # probe that fell in that span is dropped and another one tried. Start-up
        # itself takes long on a busy machine, hence the generous overall wait.
        deadline = time.monotonic() + 30
        while not self.frames_probe(2):
            if self.process.poll() is not None or time.monotonic() > deadline:
                pytest.fail(f"openbox did not start managing windows within 30 s ({self.state()}); "
                            f"its log:\n{_tail(self.log)}")

    def frames_probe(self, timeout: float) -> bool:
        """Maps a small probe window; true once openbox has framed it, and then,
        the probe removed again, let it go."""
        dpy = _x11.XOpenDisplay(self.xserver.display.encode())
        if not dpy:
            raise RuntimeError(f"cannot open display {self.xserver.display}")
        try:
            root = _x11.XDefaultRootWindow(dpy)
            probe = _x11.XCreateSimpleWindow(dpy, root, 0, 0, 16, 16, 0, 0, 0)
            _x11.XMapWindow(dpy, probe)
            _x11.XSync(dpy, 0)

            def framed():
                r, parent = ctypes.c_ulong(), ctypes.c_ulong()
                children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
                if not _x11.XQueryTree(dpy, probe, ctypes.byref(r), ctypes.byref(parent),
                                       ctypes.byref(children), ctypes.byref(count)):
                    return False
                if children:
                    _x11.XFree(children)
                return parent.value != root

            if not poll(timeout, lambda: framed() or self.process.poll() is not None) \
                    or self.process.poll() is not None:
                return False
        finally:
            # Closing the connection destroys the probe.
            _x11.XCloseDisplay(dpy)

        def released():
            out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True).stdout
            return f"{probe:#x}" not in out

        assert poll(10, released), f"openbox kept the closed probe window {probe:#x} in its client list"
        return True

    def stop(self) -> None:
        if not self.process:
            return
        check = re.search(r"window id # (0x[0-9a-f]+)",
                          subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                         capture_output=True, text=True).stdout)
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None
        # The X server may not have carried out openbox's last requests yet; once its
        # check window is gone it has, and nothing it sent can follow the clean-up.
        if check:
            poll(10, lambda: subprocess.run(["xwininfo", "-id", check[1]], capture_output=True).returncode != 0)
        # Properties the manager leaves on the root (its check window among them)
        # would tell the next program a manager still runs; -noreset keeps them.
        for name in self.xserver.root_properties() - self.xserver.root_props:
            subprocess.run(["xprop", "-root", "-remove", name], capture_output=True)


@pytest.fixture
def wm(request, xserver, tmp_path):
    """openbox running on the session's X server for this test only."""
    manager = WindowManager(xserver, tmp_path / "wmhome")
    request.node.stash[_WM] = manager
    try:
        manager.start()
        yield manager
    finally:
        # Also after a failed start: a manager left running would change every later test.
        manager.stop()


# ------------------------------------------------------------- study folder --
@pytest.fixture
def empty_study(tmp_path) -> Path:
    """An empty scratch study folder (the program's working folder)."""
    work = tmp_path / "work"
    work.mkdir()
    return work


@pytest.fixture
def study(empty_study) -> Path:
    """A scratch study folder holding a copy of the sample tangram/ pictures."""
    shutil.copytree(SAMPLE_PICTURES, empty_study / "tangram")
    return empty_study


def records_in(folder: Path) -> list[str]:
    """Every *.txt under folder, as paths relative to it, sorted."""
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*.txt"))


def logs_in(folder: Path) -> list[str]:
    """Every press log (*.presses.csv) under folder, as paths relative to it, sorted."""
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*.presses.csv"))


GROUPS = ("latwe", "srednie", "trudne")


def check_press_log(record: Path, presses) -> list[list[str]]:
    """The press log beside record against the pictures pressed, in order: its bytes
    (UTF-8, a header row, CR LF), one row per press with the selection after it, the
    times never falling, and the confirm press last at the record's duration."""
    record = Path(record)
    log = record.with_name(record.name[:-len(".txt")] + ".presses.csv")
    assert log.is_file(), f"no press log {log.name} beside {record.name}"
    data = log.read_bytes()
    assert data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"), f"{log.name}: not CR LF lines"
    lines = data.decode("utf-8").split("\r\n")[:-1]
    assert lines[0] == "order,ms,picture,group,selected", f"{log.name}: header {lines[0]!r}"
    rows = [line.split(",") for line in lines[1:]]
    selected = set()
    expected = []
    for n in presses:
        selected ^= {n}
        expected.append([str(n), GROUPS[(n - 1) // 10], "1" if n in selected else "0"])
    expected.append(["", "", ""])
    assert [row[2:] for row in rows] == expected, f"{log.name}: rows {rows}"
    assert [row[0] for row in rows] == [str(k) for k in range(1, len(presses) + 2)], f"{log.name}: order {rows}"
    times = [int(row[1]) for row in rows]
    assert times == sorted(times) and times[0] >= 0, f"{log.name}: times {times}"
    duration = int(record_values(record)["duration"])
    assert times[-1] == duration, f"{log.name}: the confirm press at {times[-1]} ms, the record's duration {duration}"
    return rows


@pytest.fixture(scope="session")
def stall_reads(request) -> Path:
    """The stall_reads LD_PRELOAD library: --stall-reads, else the one built beside
    the Linux program (BUILD/tests/stall_reads.so for BUILD/qt/tangram-task)."""
    given = request.config.getoption("--stall-reads")
    linux = request.config.getoption("--task-linux")
    path = Path(given) if given else Path(linux).resolve().parents[1] / "tests/stall_reads.so" if linux else None
    if not path or not path.is_file():
        pytest.fail(f"no stall_reads library ({path or 'give --stall-reads'}); build the stall_reads target")
    return path.resolve()


# --------------------------------------------------------------------- Wine --
class Wine:
    """One booted Wine prefix with a persistent wineserver."""

    def __init__(self, prefix: Path, log: Path):
        self.prefix, self.log = prefix, log
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, *args, cwd=None, check=True, timeout=120) -> subprocess.CompletedProcess:
        """Run a command in the prefix. Its output goes to wine.log: Wine's helper
        processes inherit it and would hold a pipe open long after the command ends."""
        with self.log.open("ab") as log:
            return subprocess.run(list(args), env=self.env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT, check=check, timeout=timeout)


@pytest.fixture(scope="session")
def wine(request, xserver, session_dir):
    """A fresh Wine prefix for the run: booted once, fonts as on Windows, its
    wineserver kept running across scenarios and stopped at the end."""
    root = request.config.getoption("--wine-root")
    if root:
        Path(root).mkdir(parents=True, exist_ok=True)
        prefix = Path(tempfile.mkdtemp(prefix="prefix.", dir=root))
    else:
        prefix = session_dir / "wineprefix"
        prefix.mkdir()
    w = Wine(prefix, session_dir / "wine.log")
    w.run("wineboot", "-i")
    w.run("wineserver", "-w")
    # Kept running: a program then reaches its board in under a second, not three.
    server = subprocess.Popen(["wineserver", "-p", "-f"], env=w.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Wine has no Calibri; Carlito has its metrics, so the board measures as on Windows.
        w.run("wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes",
              "/v", "Calibri", "/t", "REG_SZ", "/d", "Carlito", "/f")
        yield w
    finally:
        w.run("wineserver", "-k", check=False, timeout=30)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        # A booted prefix is about 200 MB; pytest keeps its last three temporary folders.
        shutil.rmtree(prefix, ignore_errors=True)


# -------------------------------------------------------------- program run --
# Characters that text recognition takes for one another in small dialog fonts.
_LOOKALIKES = {c: group for group in ("0o", "1li|", "5s") for c in group}


def text_holds(text: str, word: str) -> bool:
    """Recognised text holds word, spaces and case aside and look-alike
    characters (0 and o, 1 and l, 5 and s) taken as equal."""
    flat = "".join(text.split()).lower()
    pattern = "".join(f"[{re.escape(_LOOKALIKES[c])}]" if c in _LOOKALIKES else re.escape(c)
                      for c in "".join(word.split()).lower())
    return re.search(pattern, flat) is not None


def _default_signals() -> None:
    # A runner started as a background job has SIGINT and SIGQUIT ignored, and
    # children inherit that; the program must meet them as from a terminal.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)


class TaskRun:
    """One or more runs of the program under test, one at a time.

    start(args, env=..., cwd=..., wrap=...) launches it in the study folder;
    then wait_board(), press(), key(), select(), press_dalej(), wait_exit(),
    signal(); timing marks launch_ms, board_ms, press_ms, exit_ms (epoch ms),
    each also kept in .monotonic (see mark()).
    """

    def __init__(self, platform: str, program: str, xserver: XServer, workdir: Path,
                 logdir: Path, wine: Wine | None, post_message: str | None, shots: str | None,
                 name: str):
        self.platform, self.program, self.xserver = platform, program, xserver
        self.screen = xserver.screen
        self.workdir, self.logdir, self.wine = workdir, logdir, wine
        self.post_message_exe, self.shots_dir, self.name = post_message, shots, name
        self.process: subprocess.Popen | None = None
        self.returncode: int | None = None
        self.launch_ms = self.board_ms = self.press_ms = self.exit_ms = 0
        self.monotonic: dict[str, int] = {}
        self.log = logdir / "app.log"

    # -- running ---------------------------------------------------------
    def command(self, args) -> list[str]:
        if self.platform == "windows":
            return ["wine", self.program, *args]
        return [self.program, *args]

    def start(self, args=(), env: dict | None = None, cwd: Path | None = None, wrap=()) -> "TaskRun":
        """Launch the program with args in cwd (default: the study folder); env
        adds to or (value None) removes from the environment; wrap goes before
        the command (for example ["unshare", "-n"])."""
        assert self.process is None or self.process.poll() is not None, "the previous run still runs"
        full = dict(self.wine.env if self.wine else os.environ)
        full["QT_QPA_PLATFORM"] = "xcb"
        for k, v in (env or {}).items():
            if v is None:
                full.pop(k, None)
            else:
                full[k] = v
        self.returncode = None
        self.mark("launch")
        self.process = subprocess.Popen([*wrap, *self.command(args)], cwd=cwd or self.workdir, env=full,
                                        stdin=subprocess.DEVNULL, stdout=self.log.open("ab"),
                                        stderr=subprocess.STDOUT, preexec_fn=_default_signals)
        return self

    def mark(self, name: str) -> None:
        """Notes this moment as name_ms (launch, board, press, exit) on the wall
        clock, which the record's start time is read against, and in .monotonic
        for spans: the program times its duration on the monotonic clock, which
        a correction of the wall clock does not move."""
        setattr(self, f"{name}_ms", now_ms())
        self.monotonic[name] = monotonic_ms()

    @property
    def pid(self) -> int:
        return self.process.pid

    @property
    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def state(self) -> str:
        if self.process is None:
            return "not started"
        rc = self.process.poll()
        return "running" if rc is None else f"ended with {rc}"

    def signal(self, sig: int) -> None:
        """Send a signal to the program's process."""
        os.kill(self.process.pid, sig)

    def wait_exit(self, timeout: float = 10) -> int:
        """Wait for the program to end; its exit code (negative: killed by that signal)."""
        try:
            self.returncode = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            pytest.fail(f"program still running {timeout} s after it should have ended")
        self.mark("exit")
        return self.returncode

    def peak_rss_kib(self) -> int | None:
        """VmHWM (peak resident memory, KiB) of the running program, if readable."""
        try:
            for line in Path(f"/proc/{self.pid}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        except OSError:
            return None
        return None

    def stop(self) -> None:
        if self.running:
            self.process.kill()
        if self.process:
            self.process.wait()

    def post_message(self, what: str) -> None:
        """post_window_message.exe CLOSE|ENDSESSION, which waits until Wine's server
        knows the task's window; fails the test with the helper's words if it could
        not post."""
        if not self.post_message_exe:
            pytest.skip("no --post-message helper given")
        log = self.logdir / "post_window_message.log"
        with log.open("wb") as out:
            code = subprocess.run(["wine", self.post_message_exe, what], env=self.wine.env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT, timeout=60).returncode
        assert code == 0, f"post_window_message {what} exited with {code}: {_tail(log)}"

    # -- windows ---------------------------------------------------------
    def visible_window(self, name_regex: str) -> int | None:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_regex],
                             capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def form_window(self) -> int | None:
        return self.visible_window("^Form1$")

    def error_box_gone(self) -> bool:
        """The box wait_error_box found is closed (a search could miss it while open)."""
        out = subprocess.run(["xwininfo", "-id", str(self.error_box)], capture_output=True, text=True)
        return out.returncode != 0 or "IsViewable" not in out.stdout

    def wait_window(self, timeout: float = 10) -> int:
        window = poll(timeout, self.form_window)
        assert window, f"no visible window titled Form1 within {timeout} s (program {self.state()})"
        # Kept: a later search could miss it while other windows come and go.
        self.window = window
        return window

    def has_keys(self) -> bool:
        """Key presses now reach the task's window: it has the focus, or (without
        a window manager) the focus is the root or PointerRoot and the pointer is
        over the window."""
        form = self.form_window()
        if not form:
            return False
        focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        if focus == str(form):
            return True
        info = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
        line = next((l for l in info.splitlines() if l.startswith("focus:")), "")
        value = line.split(":", 1)[1].strip() if line else ""
        if value.startswith("window "):
            wid = int(value[len("window "):].split(",")[0], 16)
            if wid == form:
                return True
            if wid != self.xserver.root:
                return False
        elif value != "PointerRoot":
            return False
        where = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True).stdout
        return f"window:{form}" in where

    def wait_keys(self, timeout: float = 5) -> None:
        assert poll(timeout, self.has_keys), "window never got the keyboard focus"

    def board_visible(self) -> bool:
        shot = self.screen.snap()
        return (shot.px(PANEL_X + 3, PANEL_Y + 3) != BLACK
                and self.screen.frame_colour(1, shot) == SILVER
                and self.screen.frame_colour(30, shot) == SILVER)

    def wait_board(self, timeout: float = 10, steady: bool = False) -> Shot:
        """Wait for the window and its board (panel with frames 1 and 30 silver);
        steady: also until two full reads in a row agree, so nothing is half drawn."""
        self.wait_window(timeout)
        if not poll(timeout, self.board_visible):
            if not self.running:
                pytest.fail(f"program ended (exit {self.process.returncode}) before the board showed")
            pytest.fail(f"no board (panel with frames 1 and 30) within {timeout} s")
        self.mark("board")
        if steady:
            def settled():
                before = self.screen.last
                return self.screen.snap() == before
            assert poll(5, settled), "screen never settled after the board appeared"
        return self.screen.last

    def wait_error_box(self, timeout: float = 10) -> int:
        """The error box's window, once it shows. A search of the window tree can
        miss a window while others come and go, so the box found is kept
        (self.error_box) rather than searched for again."""
        box = poll(timeout, lambda: self.visible_window("^Error$"))
        if not box:
            pytest.fail(f"no error box (window titled Error) within {timeout} s"
                        + ("" if self.running else f"; program ended with {self.process.returncode}"))
        self.error_box = box
        return box

    def error_text(self, box: int | None = None) -> str:
        """The error box's text as the participant reads it (OCR of its pixels)."""
        box = box or self.wait_error_box()

        def geometry():
            out = subprocess.run(["xdotool", "getwindowgeometry", str(box)], capture_output=True, text=True).stdout
            pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
            size = re.search(r"Geometry: (\d+)x(\d+)", out)
            return (pos, size) if pos and size else None

        found = poll(5, geometry)
        assert found, f"no geometry for the error box {box}"
        pos, size = found
        x, y = max(0, int(pos[1])), max(0, int(pos[2]))
        w, h = min(int(size[1]), SCREEN_W - x), min(int(size[2]), SCREEN_H - y)

        def drawn():
            before = self.screen.snap(x, y, w, h)
            time.sleep(0.05)
            after = self.screen.snap(x, y, w, h)
            return after if after == before and len(set(after.region(x, y, w, h))) > 2 else None

        shot = poll(5, drawn)
        assert shot, "the error box was never drawn"
        picture = self.logdir / "error-box.png"
        shot.save_png(picture)
        large = self.logdir / "error-box-x4.png"
        # Four times larger: the box's small text then reads reliably.
        subprocess.run(["convert", str(picture), "-resize", "400%", str(large)], check=True)
        return subprocess.run(["tesseract", str(large), "-"], capture_output=True, text=True,
                              check=True).stdout

    def expect_error_box(self, *words: str) -> str:
        """An error box shows and its text holds every one of words (see
        text_holds); returns the text."""
        text = self.error_text(self.wait_error_box())
        for word in words:
            assert text_holds(text, word), f"error box says {text!r}; expected it to name {word!r}"
        return text

    # -- input -----------------------------------------------------------
    def xdotool(self, *args) -> None:
        subprocess.run(["xdotool", *map(str, args)], check=True)

    def key(self, *names: str) -> None:
        """Press and release keys by xdotool name (Escape, shift+Escape, Tab, ...)."""
        self.xdotool("key", *names)

    def press(self, x: int, y: int, button: int = 1, repeat: int = 1, delay_ms: int = 80) -> None:
        """Move the pointer to (x, y) and click button (repeat times)."""
        extra = ["--repeat", repeat, "--delay", delay_ms] if repeat > 1 else []
        self.xdotool("mousemove", x, y, "click", *extra, button)

    def press_frame(self, n: int, button: int = 1, where: str = "centre", repeat: int = 1) -> None:
        self.press(*where_xy(n, where), button=button, repeat=repeat)

    def wait_frame(self, n: int, colour, timeout: float = 5) -> bool:
        return bool(poll(timeout, lambda: self.screen.frame_colour(n) == colour))

    def toggle(self, n: int, button: int, where: str, expected) -> None:
        """Press frame n and wait for its outline to turn expected."""
        self.press_frame(n, button, where)
        assert self.wait_frame(n, expected), \
            f"frame {n} not {expected} after button {button} press at {where} (is {self.screen.frame_colour(n)})"

    def select(self, *frames: int) -> None:
        """Left presses in the middle of each picture; waits until all are green."""
        cmd = []
        for n in frames:
            cmd += ["mousemove", *where_xy(n, "centre"), "click", 1]
        self.xdotool(*cmd)

        def all_green():
            shot = self.screen.snap()
            return all(self.screen.frame_colour(n, shot) == GREEN for n in frames)

        assert poll(5, all_green), f"not all of frames {frames} turned green"

    def barrier(self, n: int) -> bool:
        """Toggle frame n and wait for it: everything sent before has been handled."""
        before = self.screen.frame_colour(n)
        after = GREEN if before == SILVER else SILVER
        self.press_frame(n)
        return self.wait_frame(n, after)

    def barrier_after(self, what: str, n: int) -> None:
        """The barrier, and the program still running, after what."""
        ok = self.barrier(n)
        assert self.running, f"program ended after: {what}"
        assert ok, f"frame {n} did not react after: {what}"

    def press_dalej(self) -> None:
        """A left press on "DALEJ >>"."""
        self.mark("press")
        self.press(*BUTTON_CENTRE)

    def expect_counter(self, count: str, button: str) -> None:
        if poll(5, lambda: self.screen.counter() == (count, button)):
            return
        now = self.screen.counter()
        pytest.fail(f"count shown {now[0]}, button {now[1]}; expected {count} count, button {button}")

    def expect_clean_exit(self, timeout: float = 10) -> None:
        """Ended with code 0, no record left anywhere in the study folder."""
        rc = self.wait_exit(timeout)
        assert rc == 0, f"exit code {rc}, expected 0"
        assert records_in(self.workdir) == [], f"record left behind: {records_in(self.workdir)}"
        assert logs_in(self.workdir) == [], f"press log left behind: {logs_in(self.workdir)}"

    def expect_still_no_record(self, what: str) -> None:
        assert self.running, f"program ended after {what}"
        assert records_in(self.workdir) == [], f"a record was written after {what}"
        assert logs_in(self.workdir) == [], f"a press log was written after {what}"

    def save_shot(self, label: str, shot: Shot | None = None) -> None:
        shot = shot or self.screen.last or self.screen.snap()
        path = self.logdir / f"{label}.png"
        shot.save_png(path)
        if self.shots_dir:
            Path(self.shots_dir).mkdir(parents=True, exist_ok=True)
            shutil.copy(path, Path(self.shots_dir) / f"{self.name}-{label}.png")


def _make_run(request, platform: str, xserver: XServer, workdir: Path, logdir: Path) -> TaskRun:
    config = request.config
    program = os.path.abspath(config.getoption(f"--task-{platform}"))
    w = request.getfixturevalue("wine") if platform == "windows" else None
    post = config.getoption("--post-message")
    safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in request.node.name)
    logdir.mkdir(parents=True, exist_ok=True)
    run = TaskRun(platform, program, xserver, workdir, logdir, w,
                  os.path.abspath(post) if post else None, config.getoption("--shots"), safe)
    request.node.stash.setdefault(_RUNS, []).append(run)
    return run


def _finish(request, xserver: XServer, runs) -> None:
    if request.node.stash.get(_FAILED, False) and runs:
        try:
            runs[0].save_shot("failure", xserver.screen.snap())
        except Exception:
            pass
    for run in runs:
        run.stop()


@pytest.fixture
def task(request, platform, xserver, empty_study, tmp_path):
    """The program under test (per platform), not yet started: task.start(args)."""
    assert xserver.alive(), "the X server has ended"
    run = _make_run(request, platform, xserver, empty_study, tmp_path)
    yield run
    _finish(request, xserver, [run])


@pytest.fixture
def task_for(request, xserver, empty_study, tmp_path):
    """task_for(platform): a program run of that platform in the same study
    folder, for scenarios that compare both programs; skips when one is not given."""
    runs = []

    def make(platform: str) -> TaskRun:
        if not request.config.getoption(f"--task-{platform}"):
            pytest.skip(f"no --task-{platform} given")
        run = _make_run(request, platform, xserver, empty_study, tmp_path / platform)
        runs.append(run)
        return run

    assert xserver.alive(), "the X server has ended"
    yield make
    _finish(request, xserver, runs)


# -------------------------------------------------------------- pictures --
def picture_pixels(path: Path) -> tuple[int, int, bytes]:
    """(width, height, RGB bytes) of a picture file, read by ImageMagick."""
    ppm = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields = ppm.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][-width * height * 3:]


def check_frame(shot: Shot, n: int, w: int, h: int, picture: Path | None = None) -> None:
    """The silver outline of frame n, w x h and 4 px wide, at the picture's
    top-left less 4; inside it the picture's own pixels."""
    tx, ty = tile_xy(n)
    pen = FRAME_PEN
    l, t = tx - pen, ty - pen
    for p in [(l, t), (l + pen - 1, t + pen - 1), (l + w - 1, t + h - 1), (l + w - pen, t + h - pen), (l + w - 1, t),
              (l, t + h - 1), (l + w // 2, t + 1), (l + 1, t + h // 2)]:
        assert shot.px(*p) == SILVER, \
            f"frame {n}: {p} is {shot.px(*p)}, expected silver outline of {w}x{h} at ({l},{t})"
    for p in [(l - 1, t + h // 2), (l + w, t + h // 2), (l + w // 2, t - 1), (l + w // 2, t + h),
              (l + pen, t + pen), (l + w - pen - 1, t + h - pen - 1)]:
        assert shot.px(*p) != SILVER, f"frame {n}: {p} is silver, outside a {w}x{h} outline at ({l},{t})"
    if picture is None:
        return
    pw, ph, rgb = picture_pixels(picture)
    assert (pw, ph) == (w - 2 * pen, h - 2 * pen), f"picture {n} is {pw}x{ph}, the frame {w}x{h}"
    for x, y in [(0, 0), (pw // 2, ph // 2), (pw - 1, ph - 1), (pw // 3, ph * 2 // 3)]:
        i = (y * pw + x) * 3
        want = tuple(rgb[i:i + 3])
        got = shot.px(tx + x, ty + y)
        assert got == want, f"picture {n} pixel ({x},{y}) on screen is {got}, file has {want}"


def panel_hidden(shot: Shot) -> None:
    """Nothing of the board is drawn: its corners, frames 1 and 30 and the button are black."""
    points = [(PANEL_X + 3, PANEL_Y + 3), (PANEL_X + PANEL_W - 4, PANEL_Y + PANEL_H - 4),
              (PANEL_X + 3, PANEL_Y + PANEL_H - 4), (PANEL_X + PANEL_W - 4, PANEL_Y + 3),
              frame_point(1), frame_point(30), BUTTON_CENTRE]
    for p in points:
        assert shot.px(*p) == BLACK, f"board drawn: {p} is {shot.px(*p)}"


# --------------------------------------------------------------- records --
RECORD_KEYS = ["date", "time", "file", "soft", "soft_ver", "soft_date", "screen_no", "screen_x",
               "screen_y", "screen_fr", "compname", "compmac", "username", None,
               "duration", "latwe", "srednie", "trudne"]
SEPARATOR = "===[LOG]" + "=" * 68
# Values that come from the host or the clock, and so may differ between programs.
HOST_AND_CLOCK = {"date", "time", "duration", "compname", "compmac", "username", "screen_fr"}


def record_values(path: Path) -> dict[str, str]:
    """The record's key lines as a dict, after checking its bytes: 18 lines each
    ended by CR LF, no byte-order mark, keys in order, padded to 14, ':' and a tab."""
    data = Path(path).read_bytes()
    name = Path(path).name
    assert not data.startswith(b"\xef\xbb\xbf"), f"{name} starts with a BOM"
    lf, cr, crlf = data.count(b"\n"), data.count(b"\r"), data.count(b"\r\n")
    assert (lf, cr, crlf) == (18, 18, 18), \
        f"{name}: {lf} LF, {cr} CR, {crlf} CR LF endings; expected 18 lines each ended by CR LF"
    assert data.endswith(b"\r\n"), f"{name}: last line not ended by CR LF"
    lines = data.decode("latin-1").split("\r\n")[:-1]
    values = {}
    for i, (key, line) in enumerate(zip(RECORD_KEYS, lines), 1):
        if key is None:
            assert line == SEPARATOR, f"{name} line {i} is {line!r}, expected ===[LOG] and 68 '='"
            continue
        head = f"{key:<14}:\t"
        assert line.startswith(head), f"{name} line {i} is {line!r}, expected key {key!r} padded to 14, ':' and a tab"
        values[key] = line[len(head):]
    return values


def check_record(path: Path, run: TaskRun, prefix: str, latwe: int, srednie: int, trudne: int,
                 mac: str = "any", rate: int = 0) -> dict[str, str]:
    """A record's bytes, layout and values against the run's clock: mac is "any"
    (12 hex digits or empty) or "empty"; rate the display's refresh rate."""
    path = Path(path)
    assert path.is_file(), f"no record {path.name}"
    name = path.name
    v = record_values(path)
    mac_re = r"^$" if mac == "empty" else r"^([0-9A-F]{12})?$"
    table = [
        ("date", "re", r"^\d{4}\.\d{2}\.\d{2}$"),
        ("time", "re", r"^\d{2}:\d{2}:\d{2}\.\d{3}$"),
        ("file", "eq", prefix),
        ("soft", "eq", "Zizizod_udedivav"),
        ("soft_ver", "eq", "0.0.3"),
        ("soft_date", "eq", "2017.06.13"),
        ("screen_no", "eq", "0"),
        ("screen_x", "eq", str(SCREEN_W)),
        ("screen_y", "eq", str(SCREEN_H)),
        ("screen_fr", "eq", str(rate)),
        ("compname", "eq", os.uname().nodename),
        ("compmac", "re", mac_re),
        ("username", "eq", _user_name()),
        ("duration", "re", r"^ {0,6}\d+$"),
        ("latwe", "eq", str(latwe)),
        ("srednie", "eq", str(srednie)),
        ("trudne", "eq", str(trudne)),
    ]
    for key, how, want in table:
        if how == "eq":
            assert v[key] == want, f"{name}: {key} is {v[key]!r}, expected {want!r}"
        else:
            assert re.match(want, v[key]), f"{name}: {key} {v[key]!r} does not match {want}"
    digits = v["duration"].strip()
    assert len(v["duration"]) == max(7, len(digits)), \
        f"{name}: duration {v['duration']!r} not right-aligned in 7 characters"
    # The start lies between launch and board; the duration between the board-to-press
    # span and the launch-to-exit span (a few ms of slack for the clocks).
    start = record_epoch_ms(v["date"], v["time"])
    assert run.launch_ms - 5 <= start <= run.board_ms + 5, \
        f"{name}: start {v['date']} {v['time']} outside launch..board ({start - run.launch_ms} ms after launch)"
    ms = int(digits)
    m = run.monotonic
    low, high = m["press"] - m["board"], m["exit"] - m["launch"]
    assert low - 20 <= ms <= high + 20, \
        f"{name}: duration {ms} ms outside {low}..{high} ms (board, press, exit at " \
        f"{m['board'] - m['launch']}, {m['press'] - m['launch']}, {m['exit'] - m['launch']} ms after launch)"
    return v


def _user_name() -> str:
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name


def record_epoch_ms(date: str, clock: str) -> int:
    """"yyyy.mm.dd" "hh:nn:ss.zzz" (local time) as epoch milliseconds."""
    seconds = time.mktime(time.strptime(f"{date} {clock[:8]}", "%Y.%m.%d %H:%M:%S"))
    return int(seconds) * 1000 + int(clock[9:])
