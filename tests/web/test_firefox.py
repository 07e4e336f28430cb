"""The page in Debian's Firefox ESR, headless: the board drawn as in Chromium, and
the record offered as a download."""
from pathlib import Path
from urllib.parse import quote

import pytest

from board_layout import CONFIRM_BUTTON, COUNT_LABEL, LABELS, PANEL_DESIGN, record_name
from firefox_driver import Firefox, firefox_available
from page_driver import page_session

pytestmark = pytest.mark.skipif(not firefox_available(), reason="no Firefox ESR here (setup.sh --web installs it)")

EASY_MEDIUM_HARD = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21)
# Text is drawn by each engine's own rasteriser: where the two may differ.
TEXT_BOXES = [*LABELS.values(), COUNT_LABEL, CONFIRM_BUTTON]


def board(page):
    page.open("file=P01")
    page.start()
    shot = page.shot()
    x, y = page.panel
    return shot.image.crop((x, y, x + PANEL_DESIGN.width, y + PANEL_DESIGN.height))


def test_the_board_draws_as_in_chromium_and_the_record_is_offered_as_a_download(request, tmp_path):
    site = Path(request.config.getoption("--site"))
    (tmp_path / "chromium").mkdir()
    (tmp_path / "firefox").mkdir()
    with page_session(site, tmp_path / "chromium") as page:
        chromium_board = board(page)
    with page_session(site, tmp_path / "firefox", browser=Firefox) as page:
        firefox_board = board(page)
        page.select(*EASY_MEDIUM_HARD)
        assert page.counter() == ("11", "green", True)
        page.press_dalej()
        assert page.end_screen() == "The record is offered as a download named P01_001.txt."
        record = page.download("P01_001.txt")
    assert record.count(b"\r\n") == 18 and record.startswith(b"date")
    differing = [(x, y) for y in range(PANEL_DESIGN.height) for x in range(PANEL_DESIGN.width)
                 if chromium_board.getpixel((x, y)) != firefox_board.getpixel((x, y))]
    outside_text = [(x, y) for x, y in differing if not any(box.contains(x, y) for box in TEXT_BOXES)]
    assert not outside_text, f"{len(outside_text)} pixels differ outside the text, first {outside_text[:5]}"


def test_a_code_firefox_keeps_names_its_downloads_numbered_on(request, tmp_path):
    """A code with the punctuation the page lets through lands under the name shown;
    a second session under it is the second number, as in Chromium."""
    code = "\u0141\u00f3d\u017a 7 a=b #c!'()+,;@[]^`{}"
    with page_session(Path(request.config.getoption("--site")), tmp_path, browser=Firefox) as page:
        for k in (1, 2):
            page.open("file=" + quote(code))
            page.start()
            page.select(*EASY_MEDIUM_HARD)
            page.press_dalej()
            assert page.end_screen() == f"The record is offered as a download named {record_name(code, k)}."
            record = page.download(record_name(code, k))
            assert record.split(b"\r\n")[2] == b"file          :\t" + code.encode("utf-8")
        assert sorted(path.name for path in page.downloads.iterdir()) == [record_name(code, 1), record_name(code, 2)]
