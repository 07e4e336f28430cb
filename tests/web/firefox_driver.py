"""Debian's Firefox ESR, headless, driven through its own remote protocol
(Marionette: length-prefixed JSON on a local port), which needs no driver program
of its own: the few calls the page's tests make, under the names Chromium's driver
has."""
import base64
import json
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

FIREFOX = "/usr/bin/firefox-esr"


def firefox_available() -> bool:
    return Path(FIREFOX).is_file()


class Firefox:
    def __init__(self, downloads: Path, width: int = 1920, height: int = 1080):
        self.profile = Path(tempfile.mkdtemp(prefix="tangram-firefox-"))
        prefs = {
            # A port of its own choosing, told in the profile: one probed free here
            # could be taken by a browser of another test before Firefox binds it.
            "marionette.port": 0,
            "browser.download.dir": str(downloads),
            "browser.download.folderList": 2,
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.download.manager.showWhenStarting": False,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            # The machine's network is closed: nothing to update or look up.
            "app.update.enabled": False,
            "network.captive-portal-service.enabled": False,
            "network.connectivity-service.enabled": False,
            "extensions.update.enabled": False,
            "browser.safebrowsing.malware.enabled": False,
            "browser.safebrowsing.phishing.enabled": False,
            "full-screen-api.allow-trusted-requests-only": False,
        }
        (self.profile / "user.js").write_text(
            "".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in prefs.items()))
        self.process = subprocess.Popen(
            [FIREFOX, "--headless", "--marionette", "--no-remote", "--profile", str(self.profile),
             f"--width={width}", f"--height={height}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={"MOZ_HEADLESS": "1", "MOZ_HEADLESS_WIDTH": str(width), "MOZ_HEADLESS_HEIGHT": str(height),
                 "HOME": str(self.profile), "PATH": "/usr/bin:/bin"})
        self.socket = self._connect()
        self.next_id = 0
        self._read()  # the greeting
        self.call("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": True}}})
        self.call("WebDriver:SetWindowRect", {"width": width, "height": height})

    def _connect(self) -> socket.socket:
        end = time.monotonic() + 60
        told = self.profile / "MarionetteActivePort"
        while True:
            try:
                return socket.create_connection(("127.0.0.1", int(told.read_text())), timeout=60)
            except (OSError, ValueError):
                if time.monotonic() > end or self.process.poll() is not None:
                    raise RuntimeError("Firefox's remote protocol never answered")
                time.sleep(0.2)

    def _read(self):
        length = b""
        while not length.endswith(b":"):
            length += self.socket.recv(1)
        size = int(length[:-1])
        body = b""
        while len(body) < size:
            body += self.socket.recv(size - len(body))
        return json.loads(body)

    def call(self, command: str, parameters: dict | None = None):
        self.next_id += 1
        message = json.dumps([0, self.next_id, command, parameters or {}]).encode()
        self.socket.sendall(str(len(message)).encode() + b":" + message)
        while True:
            kind, message_id, error, result = self._read()
            if kind == 1 and message_id == self.next_id:
                break
        if error:
            raise RuntimeError(f"{command}: {error.get('error')}: {error.get('message')}")
        return result.get("value") if isinstance(result, dict) and "value" in result else result

    # The calls the page's tests make, named as Chromium's driver names them.
    def get(self, url: str):
        self.call("WebDriver:Navigate", {"url": url})

    def execute_script(self, script: str, *args):
        return self.call("WebDriver:ExecuteScript", {"script": script, "args": list(args)})

    def get_screenshot_as_png(self) -> bytes:
        return base64.b64decode(self.call("WebDriver:TakeScreenshot", {"full": False}))

    def press(self, x: int, y: int, button: int = 0):
        self.call("WebDriver:PerformActions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
                        {"type": "pointerDown", "button": button}, {"type": "pointerUp", "button": button}]}]})
        self.call("WebDriver:ReleaseActions")

    def send_key(self, key: str):
        self.call("WebDriver:PerformActions", {"actions": [{
            "type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": key},
                                                         {"type": "keyUp", "value": key}]}]})

    def quit(self):
        try:
            self.call("Marionette:Quit")
        except (OSError, RuntimeError, ValueError):
            pass
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.socket.close()
        shutil.rmtree(self.profile, ignore_errors=True)
