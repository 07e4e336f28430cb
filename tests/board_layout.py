"""The board as designed, written out once for every suite that looks at it: where
the panel, its fixed children, the tiles and the hidden exit square lie, their
colours, and the names of the pictures and of the records. Stated here by hand and
never read from the programs: a slip in a program then shows as a difference."""

from __future__ import annotations

from typing import NamedTuple


class Rect(NamedTuple):
    left: int
    top: int
    width: int
    height: int

    @property
    def right(self) -> int:
        """One past the last column."""
        return self.left + self.width

    @property
    def bottom(self) -> int:
        """One past the last row."""
        return self.top + self.height

    def contains(self, x: int, y: int) -> bool:
        return self.left <= x < self.right and self.top <= y < self.bottom

    def centre(self) -> tuple[int, int]:
        return self.left + self.width // 2, self.top + self.height // 2

    def inset(self, d: int) -> Rect:
        """The rectangle d pixels in from each side."""
        return Rect(self.left + d, self.top + d, self.width - 2 * d, self.height - 2 * d)

    def moved(self, x: int, y: int) -> Rect:
        """The same rectangle with its corner (x, y) further: from the panel onto a screen."""
        return Rect(self.left + x, self.top + y, self.width, self.height)


SILVER = (192, 192, 192)  # a frame not selected
GREEN = (0, 128, 0)       # a frame selected; the count at eleven
RED = (255, 0, 0)         # the count otherwise
BLACK = (0, 0, 0)         # the window around the panel; the backdrops' edge

FRAME_PEN = 4  # a frame's outline, all round its picture

# The invisible square on the window itself whose press leaves the task.
SHAPE4 = Rect(0, 0, 65, 57)
# The panel as designed; on a monitor it is centred (panel_origin).
PANEL_DESIGN = Rect(40, 32, 753, 705)

# The panel's fixed children, relative to the panel.
BACKDROPS = {
    "Shape1": Rect(8, 16, 241, 625),
    "Shape2": Rect(256, 16, 241, 625),
    "Shape3": Rect(504, 16, 241, 625),
}
LABELS = {
    "Label1": Rect(16, 24, 225, 28),
    "Label2": Rect(264, 24, 225, 28),
    "Label3": Rect(512, 24, 225, 28),
    "Label4": Rect(88, 656, 345, 28),
}
COUNT_LABEL = Rect(440, 656, 33, 28)  # lb_sel
CONFIRM_BUTTON = Rect(592, 656, 105, 33)  # "DALEJ >>"


def panel_origin(width: int, height: int) -> tuple[int, int]:
    """The panel's top-left corner on a monitor of that size, each half rounded down."""
    return width // 2 - PANEL_DESIGN.width // 2, height // 2 - PANEL_DESIGN.height // 2


def tile_origin(n: int) -> tuple[int, int]:
    """Picture n's top-left corner, relative to the panel: 1 to 30 down five rows a
    column, columns 110 apart and 30 more between each pair of them."""
    column, row = (n - 1) // 5, (n - 1) % 5
    return 20 + column * 110 + column // 2 * 30, 70 + row * 110


def picture_name(n: int) -> str:
    return f"tangram{n:02}.png"


def stimulus_path(n: int) -> str:
    """Picture n's path in the study folder: tangram/tangram01.png ..."""
    return f"tangram/{picture_name(n)}"


def record_name(prefix: str, k: int) -> str:
    """The k-th record's name under a prefix: P01_001.txt ..."""
    return f"{prefix}_{k:03}.txt"
