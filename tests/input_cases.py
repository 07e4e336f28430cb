"""The table of presses and keys that every front end answers alike
(input_cases.txt beside this file), read for the suites that play it on the real
windows and on the page."""

from pathlib import Path
from typing import NamedTuple

TABLE = Path(__file__).with_name("input_cases.txt")
KEYS = ("Escape", "Tab", "Enter", "KeypadEnter", "Space", "Letter")
BUTTONS = ("left", "right", "middle", "double")
OUTCOMES = ("save", "stay", "leave")


class Step(NamedTuple):
    kind: str  # key, press or corner
    name: str = ""  # the key, or the press's button (double: a double click of the left one)
    picture: int = 0


class Case(NamedTuple):
    name: str
    steps: tuple[Step, ...]
    outcome: str

    def selected(self) -> set[int]:
        """The frames selected once every step is done."""
        chosen: set[int] = set()
        for step in self.steps:
            if step.kind == "press":
                for _ in range(2 if step.name == "double" else 1):
                    chosen ^= {step.picture}
        return chosen

    def groups(self) -> tuple[int, int, int]:
        """The selected frames among 1-10, 11-20 and 21-30."""
        chosen = self.selected()
        return tuple(sum(1 for n in chosen if group * 10 < n <= group * 10 + 10) for group in range(3))

    def unused_picture(self) -> int:
        """A frame no step presses, for a last press that shows the task still answers."""
        pressed = {step.picture for step in self.steps}
        return max(n for n in range(1, 31) if n not in pressed)


def _step(word: str) -> Step:
    if word in KEYS:
        return Step("key", word)
    if word == "corner":
        return Step("corner")
    button, _, number = word.rpartition(":")
    button = button or "left"
    if button not in BUTTONS or not number.isdigit() or not 1 <= int(number) <= 30:
        raise ValueError(f"{TABLE.name}: no such step: {word}")
    return Step("press", button, int(number))


def cases() -> list[Case]:
    rows = []
    for line in TABLE.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, steps, outcome = (part.strip() for part in line.split("|"))
        if outcome not in OUTCOMES:
            raise ValueError(f"{TABLE.name}: {name}: no such outcome: {outcome}")
        rows.append(Case(name, tuple(_step(word) for word in steps.split()), outcome))
    return rows
