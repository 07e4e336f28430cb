"""The page in Debian's Firefox ESR, headless: the board drawn as in Chromium, and
the record offered as a download."""
from pathlib import Path
from urllib.parse import quote

import pytest

from firefox_driver import Firefox, firefox_available
from page_driver import PANEL_H, PANEL_W, page_session

pytestmark = pytest.mark.skipif(not firefox_available(), reason="no Firefox ESR here (setup.sh --web installs it)")

EASY_MEDIUM_HARD = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21)
# Text is drawn by each engine's own rasteriser: where the two may differ.
TEXT_BOXES = [(16, 24, 225, 28), (264, 24, 225, 28), (512, 24, 225, 28), (88, 656, 345, 28), (440, 656, 33, 28),
              (592, 656, 105, 33)]


def board(page):
    page.open("file=P01")
    page.start()
    shot = page.shot()
    x, y = page.panel
    return shot.image.crop((x, y, x + PANEL_W, y + PANEL_H))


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
    differing = [(x, y) for y in range(PANEL_H) for x in range(PANEL_W)
                 if chromium_board.getpixel((x, y)) != firefox_board.getpixel((x, y))]
    outside_text = [(x, y) for x, y in differing
                    if not any(l <= x < l + w and t <= y < t + h for l, t, w, h in TEXT_BOXES)]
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
            assert page.end_screen() == f"The record is offered as a download named {code}_00{k}.txt."
            record = page.download(f"{code}_00{k}.txt")
            assert record.split(b"\r\n")[2] == b"file          :\t" + code.encode("utf-8")
        assert sorted(path.name for path in page.downloads.iterdir()) == [f"{code}_001.txt", f"{code}_002.txt"]
