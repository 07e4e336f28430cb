"""The task's page in a real Chromium, served from a folder by a static server, as a
lab serves the web zip: presses and keys through the browser's own input, pixels
from its screenshots, records from its downloads or from a folder it writes into."""
import contextlib
import csv
import fcntl
import http.server
import io
import os
import shutil
import subprocess
import threading
import time
from pathlib import Path

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder

from board_layout import BLACK, CONFIRM_BUTTON, GREEN, PANEL_DESIGN, RED, tile_origin

COLLECTOR = Path(__file__).resolve().parents[2] / "build/records/tangram-records"
SCREEN_W, SCREEN_H = 1920, 1080
# The backdrops' fill, where the desktop takes the system's menu colour.
WHITE = (255, 255, 255)
CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    # The machine's network is closed; these keep the browser from knocking at it.
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    f"--window-size={SCREEN_W},{SCREEN_H}", f"--screen-info={{{SCREEN_W}x{SCREEN_H}}}",
    # Pixels as the page gives them, with no colour profile between.
    "--force-device-scale-factor=1", "--hide-scrollbars", "--force-color-profile=srgb",
]


def css_colour(colour: tuple[int, int, int]) -> str:
    """A colour as a browser's computed style gives it."""
    return "rgb({}, {}, {})".format(*colour)


def poll(seconds: float, predicate, interval: float = 0.05):
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(interval)


def collected(path: Path, collector: Path | str = COLLECTOR) -> tuple[list[dict[str, str]], str]:
    """What a researcher's table gets from records or data files: the collector's rows
    for path (a file or a folder), and its standard error."""
    ran = subprocess.run([str(collector), str(path)], capture_output=True)
    return list(csv.DictReader(io.StringIO(ran.stdout.decode("utf-8")))), ran.stderr.decode("utf-8")


def made_once(tmp_path_factory, name: str, make) -> Path:
    """What make(folder) builds in a fresh folder and returns (a path inside it), built
    once for the whole run: with pytest-xdist's workers the first that asks builds it
    while the others wait, then all take the same."""
    root = tmp_path_factory.getbasetemp()
    if os.environ.get("PYTEST_XDIST_WORKER"):
        root = root.parent  # the run's, shared by its workers
    folder, made = root / name, root / f"{name}.made"
    with open(root / f"{name}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not made.exists():
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir()
            made.write_text(str(make(folder)))
        return Path(made.read_text())


class Shot:
    def __init__(self, png: bytes):
        self.image = Image.open(io.BytesIO(png)).convert("RGB")

    def px(self, x: int, y: int) -> tuple[int, int, int]:
        return self.image.getpixel((x, y))

    def panel_corner(self) -> tuple[int, int] | None:
        """The panel's top-left pixel: the first that is not black, scanning the
        middle row leftwards' first hit and the middle column's."""
        width, height = self.image.size
        xs = [x for x in range(width) if self.px(x, height // 2) != BLACK]
        ys = [y for y in range(height) if self.px(width // 2, y) != BLACK]
        return (xs[0], ys[0]) if xs and ys else None


class StaticServer:
    """python3 -m http.server's handler in a thread, on a free port of loopback."""

    def __init__(self, folder: Path, handler=None):
        handler = handler or (lambda *args: _QuietHandler(*args, directory=str(folder)))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}/{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


class Inputs:
    """The two inputs the page takes, through a WebDriver's actions."""

    def press(self, x: int, y: int, button: int = 0):
        """A press and release at a point of the page, in CSS pixels; button 0 is the
        left, 1 the middle, 2 the right."""
        actions = ActionBuilder(self)
        actions.pointer_action.move_to_location(x, y).pointer_down(button=button).pointer_up(button=button)
        actions.perform()

    def send_key(self, key: str):
        ActionChains(self).send_keys(key).perform()


class Chromium(Inputs, webdriver.Chrome):
    """Debian's Chromium through its WebDriver."""

    def resize_viewport(self, width: int, height: int):
        self.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})


def chromium(downloads: Path, extra_flags=()) -> Chromium:
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in [*CHROMIUM_FLAGS, *extra_flags]:
        options.add_argument(flag)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads), "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return Chromium(service=Service("/usr/bin/chromedriver"), options=options)


class Text:
    def __init__(self, text: str):
        self.text = text


class Page:
    """One participant's session in the page."""

    def __init__(self, driver, server, site: Path, downloads: Path):
        self.driver = driver
        self.server = server
        self.site = site
        self.downloads = downloads
        self.panel = None
        self.scale = 1.0  # the panel's, where the window is smaller than it

    def open(self, query: str = "file=P01", screen: str = "start"):
        """The page at the address with query; screen: the element that shows once it
        is ready ("start", the start screen's line; "where", the setup address's)."""
        self.driver.get(self.server.url("index.html" + (f"?{query}" if query else "")))
        assert poll(10, lambda: self.element(screen)), f"no {screen} screen"

    def element(self, element_id: str) -> Text | None:
        """An element's shown text, or None without one."""
        text = self.driver.execute_script(
            "const e = document.getElementById(arguments[0]); return e ? e.innerText : null", element_id)
        return None if text is None else Text(text)

    def press(self, x: int, y: int, button: int = 0):
        self.driver.press(x, y, button)

    def key(self, key: str):
        self.driver.send_key(key)

    def middle(self) -> tuple[int, int]:
        width, height = self.driver.execute_script("return [innerWidth, innerHeight]")
        return width // 2, height // 2

    def start(self):
        """The one press, in the middle of the start screen, then the board."""
        self.press(*self.middle())
        self.wait_board(10)

    def wait_board(self, seconds: float = 20):
        """The board shown, and where its panel lies."""
        assert poll(seconds, lambda: self.driver.execute_script(
            "const p = document.getElementById('pn_main'); return p && getComputedStyle(p).visibility === 'visible'")), \
            "the board never showed"
        # Visible in the page's tree comes before it is painted, and a page fitted anew
        # to its window is laid out before it is painted so: the panel is where the
        # screen shows it once that is where the page's tree has it (presses land by
        # the tree).
        def painted():
            left, top = self.driver.execute_script(
                "const r = document.getElementById('pn_main').getBoundingClientRect(); return [r.left, r.top]")
            corner = self.shot().panel_corner()
            return corner if corner and abs(corner[0] - left) <= 2 and abs(corner[1] - top) <= 2 else None

        self.panel = poll(5, painted)
        assert self.panel, "no panel on the screen where the page lays it out"
        width = self.driver.execute_script(
            "return document.getElementById('pn_main').getBoundingClientRect().width")
        self.scale = width / PANEL_DESIGN.width

    def at(self, x: float, y: float) -> tuple[int, int]:
        """The window point showing a point of the designed panel."""
        return self.panel[0] + int(x * self.scale), self.panel[1] + int(y * self.scale)

    def resize(self, width: int, height: int):
        """The page's window made that many CSS pixels, as a window resized or a
        screen turned gives it."""
        self.driver.resize_viewport(width, height)
        size = lambda: self.driver.execute_script("return [innerWidth, innerHeight]")  # noqa: E731
        assert poll(5, lambda: size() == [width, height]), size()

    def shot(self) -> Shot:
        return Shot(self.driver.get_screenshot_as_png())

    def frame_point(self, n: int) -> tuple[int, int]:
        x, y = tile_origin(n)
        return self.at(x + 50, y + 50)

    def outline(self, n: int, shot: Shot | None = None) -> tuple[int, int, int]:
        x, y = tile_origin(n)
        return (shot or self.shot()).px(*self.at(x - 2, y - 2))

    def press_frame(self, n: int, button: int = 0):
        self.press(*self.frame_point(n), button)

    def select(self, *frames: int):
        for n in frames:
            self.press_frame(n)

    def counter(self) -> tuple[str, bool]:
        """The count's text and colour name, and whether the button is enabled."""
        text, colour, enabled = self.driver.execute_script(
            "const l = document.getElementById('lb_sel');"
            "return [l.textContent, getComputedStyle(l).color, !document.getElementById('bt_dalej').disabled]")
        return text, {css_colour(RED): "red", css_colour(GREEN): "green"}.get(colour, colour), enabled

    def press_dalej(self):
        self.press(*self.at(*CONFIRM_BUTTON.centre()))

    def error_box(self, seconds: float = 10) -> str | None:
        return poll(seconds, lambda: self.driver.execute_script(
            "const p = document.querySelector('.tangram-box p'); return p ? p.innerText : null"))

    def close_error_box(self):
        self.key("\ue007")  # Enter
        assert poll(5, lambda: not self.driver.execute_script("return document.querySelector('.tangram-box')")), \
            "the error box stayed"

    def end_screen(self, seconds: float = 10) -> str | None:
        found = poll(seconds, lambda: self.element("saved") or self.element("left"))
        return found.text if found else None

    def download(self, name: str, seconds: float = 10) -> bytes:
        path = self.downloads / name
        # Chromium writes into name.crdownload, Firefox into name.part beside an empty name.
        assert poll(seconds, lambda: path.exists() and not [*self.downloads.glob("*.crdownload"),
                                                            *self.downloads.glob("*.part")]), \
            f"no download {name}: {sorted(p.name for p in self.downloads.iterdir())}"
        return path.read_bytes()

    def run_script(self, script: str, *args):
        """An async script: its last argument is the callback the page's answer goes to."""
        return self.driver.execute_async_script(script, *args)


@contextlib.contextmanager
def page_session(site: Path, workdir: Path, serve=StaticServer, copy: bool = True, browser=chromium):
    """A server for the page's folder and a browser. copy: serve a copy of the folder,
    whose pictures a test may break."""
    served = workdir / "served" if copy else site
    if copy:
        shutil.copytree(site, served)
    downloads = workdir / "downloads"
    downloads.mkdir()
    server = serve(served)
    driver = browser(downloads)
    try:
        yield Page(driver, server, served, downloads)
    finally:
        driver.quit()
        server.close()
