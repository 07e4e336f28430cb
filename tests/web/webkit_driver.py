"""WebKit, the engine of Safari, as Debian gives it: WebKitGTK's own WebDriver
(WebKitWebDriver, from webkit2gtk-driver) driving its MiniBrowser on an Xvfb screen
of the browser's own, with the calls the page's tests make under the names Chromium's
driver has. Downloads go to the folder the desktop's user-dirs names."""
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.webdriver import WebDriver

from page_driver import Inputs

DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def webkit_available() -> bool:
    return Path(DRIVER).is_file() and Path(MINIBROWSER).is_file() and shutil.which("Xvfb") is not None


class Xvfb:
    """A virtual screen on a display number of its own, told by Xvfb once ready."""

    def __init__(self, width: int, height: int):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as told:
            number = told.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class WebKit(Inputs, WebDriver):
    def __init__(self, downloads: Path, width: int = 1920, height: int = 1080):
        self.screen = Xvfb(width, height)
        self.home = Path(tempfile.mkdtemp(prefix="tangram-webkit-"))
        (self.home / ".config").mkdir()
        (self.home / ".config/user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
        options = Options()
        options.binary_location = MINIBROWSER
        options.add_argument("--automation")
        # The driver and the browser it starts take the screen and the home from here.
        kept = dict(os.environ)
        os.environ.update({"DISPLAY": self.screen.display, "HOME": str(self.home),
                           "XDG_CONFIG_HOME": str(self.home / ".config")})
        try:
            super().__init__(executable_path=DRIVER, options=options)
        except Exception:
            self.screen.close()
            raise
        finally:
            os.environ.clear()
            os.environ.update(kept)
        self.set_window_rect(0, 0, width, height)

    def resize_viewport(self, width: int, height: int):
        """The window made so that its page has that many CSS pixels: the browser's
        own bar above the page takes the rest (none in full screen)."""
        # The bar's height is known only once the window has it: measured after each step.
        for _ in range(4):
            inner = self.execute_script("return [innerWidth, innerHeight]")
            if inner == [width, height]:
                return
            outer = self.get_window_rect()
            self.set_window_rect(width=width + outer["width"] - inner[0], height=height + outer["height"] - inner[1])
            end = time.monotonic() + 2
            while self.execute_script("return [innerWidth, innerHeight]") == inner and time.monotonic() < end:
                time.sleep(0.05)

    def quit(self):
        try:
            super().quit()
        finally:
            self.screen.close()
            shutil.rmtree(self.home, ignore_errors=True)
