"""The page in windows smaller than the board, as laptops and phones give them: the
whole panel scaled down to fit, every frame and "DALEJ >>" pressed where they are
drawn, a resize in the middle keeping the selection, and a window too small to
judge the pictures in, which says so until it grows."""
import pytest

from board_layout import GREEN, PANEL_DESIGN, SILVER
from page_driver import css_colour, poll
from test_page import EASY_MEDIUM_HARD, record_fields

TOO_SMALL = "Okno jest za ma\u0142e, aby pokaza\u0107 zadanie. Powi\u0119ksz okno przegl\u0105darki lub obr\u00f3\u0107 ekran."


def panel_rect(page) -> dict:
    return page.driver.execute_script("return document.getElementById('pn_main').getBoundingClientRect().toJSON()")


def assert_fits(page, width: int, height: int):
    """All of the panel in the window, scaled as much as the tighter side needs."""
    rect = panel_rect(page)
    scale = min(1.0, width / PANEL_DESIGN.width, height / PANEL_DESIGN.height)
    assert abs(rect["width"] - PANEL_DESIGN.width * scale) < 0.01, rect
    assert abs(rect["height"] - PANEL_DESIGN.height * scale) < 0.01, rect
    assert rect["left"] >= 0 and rect["top"] >= 0, rect
    assert rect["right"] <= width + 0.01 and rect["bottom"] <= height + 0.01, rect
    # Centred along the side with room to spare.
    assert abs(rect["left"] - (width - rect["right"])) <= 2 and abs(rect["top"] - (height - rect["bottom"])) <= 2, rect
    assert abs(page.scale - scale) < 1e-6


def frame_colours(page) -> dict[int, str]:
    return page.driver.execute_script(
        "const c = {}; for (let n = 1; n <= 30; n++)"
        " c[n] = getComputedStyle(document.getElementById('shape_' + String(n).padStart(3, '0'))).borderTopColor;"
        " return c")


def colour_name(css: str) -> str:
    return {css_colour(GREEN): "green", css_colour(SILVER): "silver"}.get(css, css)


@pytest.mark.parametrize("width, height", [(1094, 560), (800, 600), (1920, 1080)])
def test_every_frame_and_the_button_at_their_scaled_places(page, width, height):
    page.resize(width, height)
    page.open()
    page.start()
    # Full screen may take the browser's own bar away: the same size again.
    page.resize(width, height)
    page.wait_board()
    assert_fits(page, width, height)
    # Scaled pictures are resampled smoothly; at the designed size, pixel for pixel.
    rendering = page.driver.execute_script("return getComputedStyle(document.getElementById('picture_001')).imageRendering")
    assert rendering == ("pixelated" if page.scale == 1 else "auto")
    page.select(*range(1, 31))
    assert page.counter() == ("30", "red", False)
    assert set(map(colour_name, frame_colours(page).values())) == {"green"}
    page.select(*(n for n in range(1, 31) if n not in EASY_MEDIUM_HARD))
    assert page.counter() == ("11", "green", True)
    colours = frame_colours(page)
    assert {int(n) for n in colours if colour_name(colours[n]) == "green"} == set(EASY_MEDIUM_HARD)
    # The outline's middle is drawn in its colour at any scale. The panel is found
    # again on the same screenshot: a browser that ends its change to full screen
    # late centres the panel anew in the window it then has.
    def painted():
        shot = page.shot()
        page.panel = shot.panel_corner() or page.panel
        return page.outline(1, shot) == GREEN and page.outline(30, shot) == SILVER

    assert poll(5, painted), f"the frames' outlines are not in their colours, the panel at {page.panel}"
    page.press_dalej()
    assert page.end_screen() == "The record is offered as a download named P01_001.txt."
    fields = record_fields(page.download("P01_001.txt"))
    assert (fields["file"], fields["latwe"], fields["srednie"], fields["trudne"]) == ("P01", "7", "3", "1")


def test_a_resize_keeps_the_selection_and_a_window_too_small_waits_for_a_larger_one(page):
    page.resize(1094, 560)
    page.open()
    page.start()
    page.resize(1094, 560)
    page.wait_board()
    page.select(*EASY_MEDIUM_HARD[:5])
    page.resize(800, 600)
    page.wait_board()
    assert_fits(page, 800, 600)
    assert page.counter() == ("5", "red", False)
    page.select(*EASY_MEDIUM_HARD[5:])
    assert page.counter() == ("11", "green", True)

    # A window dragged too low: the board is too small to judge, and says what to do.
    page.resize(1000, 340)
    too_small = "const t = document.getElementById('too-small'); return t && !t.hidden ? t.innerText : null"
    assert poll(5, lambda: page.driver.execute_script(too_small)) == TOO_SMALL
    hidden = "return getComputedStyle(document.getElementById('pn_main')).visibility"
    assert page.driver.execute_script(hidden) == "hidden"
    # Presses and Enter reach nothing meanwhile.
    page.press(500, 170)
    page.key("\ue007")
    assert page.end_screen(0.5) is None

    # Large enough again (a phone turned would be too): the board as it was, at the new scale.
    page.resize(640, 360)
    page.wait_board()
    assert page.driver.execute_script(too_small) is None
    assert_fits(page, 640, 360)
    assert page.counter() == ("11", "green", True)
    page.press_dalej()
    assert page.end_screen() == "The record is offered as a download named P01_001.txt."
    fields = record_fields(page.download("P01_001.txt"))
    assert (fields["latwe"], fields["srednie"], fields["trudne"]) == ("7", "3", "1")
