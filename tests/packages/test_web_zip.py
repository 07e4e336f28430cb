"""The web zip as a lab uses it: unpacked, its one folder served by
python3 -m http.server, the page opened in Chromium with ?file=P01."""
import json
import socket
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import pytest

from conftest import SOURCE_DIR, VERSION

sys.path.insert(0, str(SOURCE_DIR / "tests" / "web"))
from page_driver import collected, page_session, poll  # noqa: E402

EASY_MEDIUM_HARD = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21)


class HttpServer:
    """python3 -m http.server in the folder, on a free port of loopback."""

    def __init__(self, folder: Path):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.process = subprocess.Popen(
            ["python3", "-m", "http.server", str(self.port), "--bind", "127.0.0.1"], cwd=folder,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def answers():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0
        assert poll(10, answers), "python3 -m http.server never took connections"

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}/{path}"

    def close(self):
        self.process.terminate()
        self.process.wait(10)


@pytest.fixture
def served_page(web_zip_path, tmp_path):
    with zipfile.ZipFile(web_zip_path) as archive:
        archive.extractall(tmp_path / "unzipped")
    inside = list((tmp_path / "unzipped").iterdir())
    assert [p.name for p in inside] == [f"tangram-task-{VERSION}-web"], inside
    with page_session(inside[0], tmp_path, serve=HttpServer, copy=False) as page:
        yield page


def test_web_zip_holds_the_page_its_font_pictures_and_texts(web_zip_path):
    names = set(zipfile.ZipFile(web_zip_path).namelist())
    top = f"tangram-task-{VERSION}-web/"
    for name in ("index.html", "index.js", "screen.js", "pictures.js", "fixed_controls.js", "Unit1.js", "Unit1.css", "tangram-core.js", "tangram-core.wasm",
                 "README.txt", "LICENCE.txt", "fonts/TangramSans-Regular.woff2", "fonts/TangramSans-Bold.woff2",
                 "fonts/LICENCE.txt", "tangram/tangram01.png", "tangram/tangram30.png"):
        assert top + name in names, name
    assert all(name.startswith(top) for name in names)


def test_web_zip_page_saves_the_record_as_a_download(served_page):
    page = served_page
    page.open("file=P01")
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    page.press_dalej()
    assert page.end_screen() == "The record is offered as a download named P01_001.txt."
    record = page.download("P01_001.txt")
    assert record.count(b"\r\n") == 18 and record.endswith(b"\r\n")
    rows, errors = collected(page.downloads)
    assert [(r["file"], r["latwe"], r["srednie"], r["trudne"]) for r in rows] == [("P01", "7", "3", "1")], errors


def test_web_zip_page_refuses_a_picture_cut_short(served_page):
    page = served_page
    picture = page.site / "tangram" / "tangram07.png"
    picture.write_bytes(picture.read_bytes()[:400])
    page.open("file=P01")
    page.press(*page.middle())
    message = page.error_box()
    assert message and message.startswith("Cannot show the picture tangram/tangram07.png: "), message
    assert page.driver.execute_script(
        "return getComputedStyle(document.getElementById('pn_main')).visibility") == "hidden"


def test_plugin_package_holds_both_builds_the_core_pictures_and_its_texts(plugin_path):
    with tarfile.open(plugin_path) as archive:
        names = set(archive.getnames())
        manifest = json.load(archive.extractfile("package/package.json"))
    for name in ("dist/index.browser.js", "dist/index.js", "dist/tangram-core.js", "dist/tangram-core.wasm",
                 "dist/Unit1.css", "dist/tangram/tangram01.png", "dist/tangram/tangram30.png", "README.md",
                 "LICENCE.txt", "example/index.html"):
        assert "package/" + name in names, name
    assert (manifest["name"], manifest["version"]) == ("jspsych-plugin-tangram-selection", VERSION)
    assert "jspsych" in manifest["peerDependencies"]
