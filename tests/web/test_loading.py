"""The page over a server of the suite's own on loopback that answers badly on
purpose: pictures slow, cut off, reset, redirected or too large, parts of the page
missing or late. Each ends in a box or a line naming what is missing and why; the
task clock waits for the pictures; the texts come from texts.json."""
import json
import socket
import struct
import threading
import time

import pytest

from page_driver import StaticServer, _QuietHandler, page_session, poll
from test_page import EASY_MEDIUM_HARD, record_fields

PICTURE = "/tangram/tangram05.png"
LIMIT = 256 * 1024 * 1024


class FaultServer(StaticServer):
    """The page's folder served as a static server does, but for the faults set on
    paths: each a function given the handler, in place of the file."""

    def __init__(self, folder):
        self.faults = {}
        self.closing = threading.Event()
        server = self

        class Handler(_QuietHandler):
            def do_GET(self):
                fault = server.faults.get(self.path.split("?")[0])
                if fault:
                    fault(self, server)
                else:
                    super().do_GET()

        handler = lambda *args: Handler(*args, directory=str(folder))  # noqa: E731
        super().__init__(folder, handler)

    def close(self):
        self.closing.set()
        super().close()


def headers(handler, status=200, length=None, extra=()):
    handler.send_response(status)
    handler.send_header("Content-Type", "image/png")
    if length is not None:
        handler.send_header("Content-Length", str(length))
    for name, value in extra:
        handler.send_header(name, value)
    handler.end_headers()
    handler.wfile.flush()


def body(handler) -> bytes:
    with open(handler.translate_path(handler.path), "rb") as file:
        return file.read()


def no_answer(handler, server):
    server.closing.wait(90)


def first_bytes(handler):
    """The headers for the whole picture, then only its first 300 bytes."""
    data = body(handler)
    headers(handler, length=len(data))
    handler.wfile.write(data[:300])
    handler.wfile.flush()


def stalled_body(handler, server):
    first_bytes(handler)
    server.closing.wait(90)


def cut_off(handler, server):
    first_bytes(handler)
    handler.close_connection = True


def reset(handler, server):
    # An abortive close: the browser gets a reset, not an answer.
    handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    handler.close_connection = True


def to_another_site(handler, server):
    headers(handler, 302, 0, [("Location", f"http://localhost:{server.port}{PICTURE}")])


def to_another_tile(handler, server):
    headers(handler, 302, 0, [("Location", "/tangram/tangram26.png")])


def said_too_large(handler, server):
    headers(handler, length=LIMIT + 1)
    server.closing.wait(90)


def too_large(handler, server):
    headers(handler, extra=[("Transfer-Encoding", "chunked")])
    chunk = b"\0" * (1024 * 1024)
    try:
        for _ in range(LIMIT // len(chunk) + 2):
            handler.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
        handler.wfile.write(b"0\r\n\r\n")
    except (BrokenPipeError, ConnectionResetError):
        pass  # the page stopped reading, as it should
    handler.close_connection = True


@pytest.fixture
def faulty(tmp_path, request):
    with page_session(request.config.getoption("--site"), tmp_path, serve=FaultServer) as page:
        yield page


def address(page, path=PICTURE) -> str:
    return f"http://127.0.0.1:{page.server.port}{path}"


# The fault | what the box says after the picture's address. The two that wait for
# the page's own 30 seconds come last.
PICTURE_FAULTS = [
    (cut_off, "the connection broke off after "),
    (reset, "the connection was closed or refused before an answer came"),
    (to_another_site, "the server redirected it to an address the page may not read (another site's)"),
    (to_another_tile, "the server sent instead {base}/tangram/tangram26.png, the picture of another tile"),
    (said_too_large, "the file is too large for a picture (over 256 MB), as the server said"),
    (too_large, "the file is too large for a picture (over 256 MB)"),
    (no_answer, "the server gave no answer in 30 s"),
    (stalled_body, "it had not come whole in 30 s (the server answered 200 OK, 300 bytes came of "),
]


@pytest.mark.parametrize("fault, why", PICTURE_FAULTS, ids=[row[0].__name__ for row in PICTURE_FAULTS])
def test_a_picture_that_does_not_come_whole_is_refused_by_its_address(faulty, fault, why):
    faulty.server.faults[PICTURE] = fault
    faulty.open()
    faulty.press(*faulty.middle())
    message = faulty.error_box(60)
    expected = ("Cannot show the picture tangram/tangram05.png: it could not be fetched from "
                + address(faulty) + ": " + why.format(base=f"http://127.0.0.1:{faulty.server.port}"))
    assert message and message.startswith(expected), message
    hidden = "return getComputedStyle(document.getElementById('pn_main')).visibility"
    assert faulty.driver.execute_script(hidden) == "hidden"
    faulty.close_error_box()
    faulty.key("\ue00c")
    assert faulty.end_screen() == "The task ended without a record."


def test_the_clock_starts_once_every_picture_is_read(faulty):
    """A picture four seconds late: the start press shows what is awaited, and the
    record's duration leaves the wait out."""
    late = threading.Event()

    def slow(handler, server):
        late.wait(30)
        _QuietHandler.do_GET(handler)

    faulty.server.faults[PICTURE] = slow
    faulty.open()
    faulty.press(*faulty.middle())
    waiting = poll(5, lambda: faulty.element("loading"))
    assert waiting and waiting.text == "Wczytywanie obrazk\u00f3w\u2026 29/30", waiting and waiting.text
    time.sleep(4)
    late.set()
    faulty.wait_board()
    shown = time.monotonic()
    faulty.select(*EASY_MEDIUM_HARD)
    faulty.press_dalej()
    assert faulty.end_screen() == "The record is offered as a download named P01_001.txt."
    fields = record_fields(faulty.download("P01_001.txt"))
    # The clock starts just before the board is built; the four seconds are not in it.
    assert int(fields["duration"]) < (time.monotonic() - shown) * 1000 + 2000, fields["duration"]


def held(handler, server):
    server.closing.wait(90)


# What is taken from the page | the line it shows instead of starting.
PARTS = [
    ("/screen.js", "The task cannot start in this browser: screen.js did not load"),
    ("/pictures.js", "The task cannot start in this browser: pictures.js did not load"),
    ("/fixed_controls.js", "The task cannot start in this browser: fixed_controls.js did not load"),
    ("/Unit1.js", "The task cannot start in this browser: Unit1.js did not load"),
    ("/saves.js", "The task cannot start in this browser: saves.js did not load"),
    ("/index.js", "The task cannot start in this browser: index.js did not load"),
    ("/tangram-core.js", "The task cannot start in this browser: tangram-core.js did not load"),
    ("/tangram-core.wasm", "The task cannot start in this browser: tangram-core.wasm did not load: "),
]


@pytest.mark.parametrize("part, line", PARTS, ids=[row[0] for row in PARTS])
def test_a_part_of_the_page_that_does_not_load_is_named(faulty, part, line):
    (faulty.site / part.lstrip("/")).unlink()
    faulty.driver.get(faulty.server.url("index.html?file=P01"))
    shown = poll(20, lambda: faulty.element("cannot-start"))
    assert shown and shown.text.startswith(line), shown and shown.text


def test_a_slow_core_is_said_to_be_waited_for(faulty):
    faulty.server.faults["/tangram-core.wasm"] = held
    faulty.driver.get(faulty.server.url("index.html?file=P01"))
    assert poll(5, lambda: faulty.element("loading-task")).text == "Wczytywanie zadania\u2026"
    slow = poll(30, lambda: faulty.element("slow"))
    assert slow and slow.text == "Still waiting for the task's core (tangram-core.wasm) after 20 s.", slow


def test_the_texts_come_from_texts_json_beside_the_page(faulty):
    texts = {"start": "Press anywhere to begin.", "easy": "Easy", "button": "NEXT >>", "too_small": 7}
    (faulty.site / "texts.json").write_text(json.dumps(texts), encoding="utf-8")
    faulty.open()
    assert faulty.driver.execute_script("return document.getElementById('screen').innerText").startswith(texts["start"])
    faulty.start()
    shown = faulty.driver.execute_script(
        "return ['Label1', 'Label2', 'bt_dalej', 'too-small'].map((id) => document.getElementById(id).textContent)")
    # A text that is not one keeps the page's own.
    assert shown == ["Easy", "\u015arednie", "NEXT >>",
                     "Okno jest za ma\u0142e, aby pokaza\u0107 zadanie. Powi\u0119ksz okno przegl\u0105darki lub obr\u00f3\u0107 ekran."]
    faulty.select(*EASY_MEDIUM_HARD)
    faulty.press_dalej()
    fields = record_fields(faulty.download("P01_001.txt"))
    assert (fields["latwe"], fields["srednie"], fields["trudne"]) == ("7", "3", "1")


def test_texts_json_that_cannot_be_read_is_named(faulty):
    (faulty.site / "texts.json").write_text("{ not json", encoding="utf-8")
    faulty.driver.get(faulty.server.url("index.html?file=P01"))
    shown = poll(10, lambda: faulty.element("cannot-start"))
    assert shown and shown.text.startswith("The task cannot start in this browser: texts.json is not valid JSON: "), \
        shown and shown.text
