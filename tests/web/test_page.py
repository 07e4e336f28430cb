"""The page as a participant meets it in Chromium: one press to start, the board's
pixels, presses on frames, "DALEJ >>", the record saved; the ways out; pictures that
cannot be shown; a save that fails and is tried again."""
import re
import tempfile
import time
from pathlib import Path

import pytest
from PIL import Image

from page_driver import WHITE, collected, poll

# board_layout, input_cases and refused_pictures are shared with the desktop programs' suites.
from board_layout import (BACKDROPS, BLACK, COUNT_LABEL, GREEN, LABELS, SILVER, panel_origin, record_name,
                          stimulus_path, tile_origin)
from input_cases import cases
from refused_pictures import gif_undefined_code, jpeg_of_many_scans, png_amid_empty_data, targa_outside_map

SOURCE_DIR = Path(__file__).resolve().parents[2]
EASY_MEDIUM_HARD = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21)  # 7 easy, 3 medium, 1 hard
INPUT_CASES = cases()


def viewport(page) -> tuple[int, int]:
    return tuple(page.driver.execute_script("return [innerWidth, innerHeight]"))


def record_fields(data: bytes) -> dict[str, str]:
    """The record read back by the collector, as a researcher's table gets it."""
    with tempfile.TemporaryDirectory() as folder:
        (Path(folder) / "P01_001.txt").write_bytes(data)
        rows, errors = collected(Path(folder))
    assert len(rows) == 1, errors
    return rows[0]


# Each label's room left of its text and right of it, in CSS pixels.
TEXT_MARGINS = """
const margins = {};
for (const name of arguments[0]) {
  const label = document.getElementById(name);
  const range = document.createRange();
  range.selectNodeContents(label);
  const [box, text] = [label.getBoundingClientRect(), range.getBoundingClientRect()];
  margins[name] = [text.left - box.left, box.right - text.right];
}
return margins;
"""


def test_board_as_on_the_desktop(page):
    """Black page, the panel centred, frames silver at the desktop's offsets, the
    pictures' own pixels, the count red, the button off, the corner black."""
    page.open()
    # The participant's start screen holds the one line and no experimenter's part.
    assert page.driver.execute_script("return document.getElementById('screen').innerText") == \
        "Naci\u015bnij w dowolnym miejscu, aby rozpocz\u0105\u0107."
    assert page.driver.execute_script("return document.querySelectorAll('#screen button').length") == 0
    # A right press on the start screen starts nothing, and takes nothing away.
    page.press(*page.middle(), button=2)
    assert page.element("start") is not None
    page.start()
    width, height = viewport(page)
    assert page.panel == panel_origin(width, height)
    shot = page.shot()
    px, py = page.panel
    for n in range(1, 31):
        x, y = tile_origin(n)
        # The outline is four pixels wide around the picture, to the pixel.
        for cx, cy in ((x - 4, y - 4), (x + 103, y + 103), (x - 4, y + 103), (x + 103, y - 4), (x - 1, y + 50)):
            assert shot.px(px + cx, py + cy) == SILVER, f"frame {n} at ({cx}, {cy})"
        for cx, cy in ((x - 5, y + 50), (x + 104, y + 50), (x + 50, y - 5), (x + 50, y + 104)):
            assert shot.px(px + cx, py + cy) != SILVER, f"frame {n} reaches ({cx}, {cy})"
        sample = Image.open(SOURCE_DIR / stimulus_path(n)).convert("RGB")
        for sx, sy in ((50, 50), (10, 90), (75, 30)):
            assert shot.px(px + x + sx, py + y + sy) == sample.getpixel((sx, sy)), f"picture {n} at ({sx}, {sy})"
    for backdrop in BACKDROPS.values():
        assert shot.px(px + backdrop.left, py + backdrop.top) == BLACK, "backdrop outline"
        assert shot.px(px + backdrop.left + 5, py + 600) == WHITE, "backdrop"
    assert shot.px(5, 5) == BLACK and shot.px(px - 1, py - 1) == BLACK
    # The labels' and the count's text is drawn in their boxes.
    for left, top, w, h in (LABELS["Label1"], LABELS["Label4"]):
        assert any(shot.px(px + x, py + y) == BLACK for x in range(left, left + w) for y in range(top, top + h))
    # Where each label's text stands in its box, as the browser laid it out in the
    # board's font: the groups' names centred, the prompt ending beside the count.
    for name, (before, after) in page.driver.execute_script(TEXT_MARGINS, list(LABELS)).items():
        if name == "Label4":
            assert abs(after) < 0.5 and before > 1, f"{name} is not right-aligned: {before} px before, {after} after"
        else:
            assert abs(before - after) < 1, f"{name} is not centred: {before} px before, {after} after"
    left, top, w, h = COUNT_LABEL
    assert any(shot.px(px + x, py + y)[0] > 200 and shot.px(px + x, py + y)[1] < 60
               for x in range(left, left + w) for y in range(top, top + h)), "the count is not red"
    assert page.counter() == ("0 ", "red", False)


def test_selection_count_and_button(page):
    """Eleven make the count green and the button live; a twelfth, red and off;
    deselecting goes back; a press beside the frames changes nothing."""
    page.open()
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    assert page.counter() == ("11", "green", True)
    shot = page.shot()
    assert all(page.outline(n, shot) == GREEN for n in EASY_MEDIUM_HARD)
    assert all(page.outline(n, shot) == SILVER for n in set(range(1, 31)) - set(EASY_MEDIUM_HARD))
    page.press_frame(30)
    assert page.counter() == ("12", "red", False)
    page.press_dalej()
    assert page.end_screen(1) is None, "a press on the button when off saved"
    page.press_frame(1)
    assert page.counter() == ("11", "green", True)
    assert page.outline(1) == SILVER
    page.press(page.panel[0] + 700, page.panel[1] + 5)
    assert page.counter() == ("11", "green", True)
    # The middle and the right button press as the left does, with no menu.
    page.press_frame(2, button=2)
    assert page.counter() == ("10", "red", False) and page.outline(2) == SILVER
    page.press_frame(2, button=1)
    assert page.counter() == ("11", "green", True) and page.outline(2) == GREEN


# The address's query as typed | the prefix. A blank is no separator in an address;
# the code comes from the file parameter alone, its exact key. The longest code a
# download can take: its name and ".crdownload" in 255 bytes.
PREFIXES = [("file=P01", "P01"), ("file=%C5%81%C3%B3d%C5%BA%207", "\u0141\u00f3d\u017a 7"),
            ("x=1&file=P01&file=P02", "P02"), ("file=P01&profile=abc&myfile=Q9&FILE=X", "P01"),
            ("file=a%3Db+%23c%21%27%28%29%2B%2C%3B%40%5B%5D%5E%60%7B%7D", "a=b #c!'()+,;@[]^`{}"), ("file=" + "\u0105" * 118, "\u0105" * 118)]


@pytest.mark.parametrize("query, prefix", PREFIXES)
def test_record_saved_as_a_download(page, query, prefix):
    page.open(query)
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    started = time.monotonic()
    page.press_dalej()
    assert page.end_screen() == f"The record is offered as a download named {prefix}_001.txt."
    data = page.download(f"{prefix}_001.txt")
    assert [path.name for path in page.downloads.iterdir()] == [f"{prefix}_001.txt"]
    lines = data.split(b"\r\n")
    assert len(lines) == 19 and lines[-1] == b"", data
    assert lines[2].endswith(b"\t" + prefix.encode("utf-8")), lines[2]
    fields = record_fields(data)
    assert (fields["file"], fields["latwe"], fields["srednie"], fields["trudne"]) == (prefix, "7", "3", "1")
    assert (fields["screen_no"], fields["screen_x"], fields["screen_y"]) == ("0", "1920", "1080")
    assert (fields["compname"], fields["compmac"], fields["username"]) == ("", "", "")
    assert 50 <= int(fields["screen_fr"]) <= 240
    assert 0 < int(fields["duration"]) < (time.monotonic() - started + 120) * 1000
    assert page.driver.execute_script("return document.fullscreenElement") is None


@pytest.mark.parametrize("how", ["Escape", "corner"])
def test_leaving_without_a_record(page, how):
    page.open()
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    if how == "Escape":
        page.key("\ue00c")
    else:
        page.press(10, 10)
    assert page.end_screen() == "The task ended without a record."
    time.sleep(0.5)
    assert list(page.downloads.iterdir()) == []


def cut_png(path: Path):
    path.write_bytes(path.read_bytes()[:300])


def garbage(path: Path):
    path.write_bytes(b"not a picture")


def too_large(path: Path):
    """6,000 x 6,000 pixels: over what one picture may take decoded, in a small file."""
    Image.new("L", (6000, 6000), 255).save(path)


def missing(path: Path):
    path.unlink()


@pytest.mark.parametrize("damage", [cut_png, garbage, too_large, missing, png_amid_empty_data, jpeg_of_many_scans,
                                    targa_outside_map, gif_undefined_code])
def test_a_picture_the_page_cannot_show_is_refused_and_the_board_hidden(page, damage):
    damage(page.site / "tangram/tangram05.png")
    page.open()
    page.press(*page.middle())
    message = page.error_box()
    assert message and message.startswith("Cannot show the picture tangram/tangram05.png: "), message
    hidden = "return getComputedStyle(document.getElementById('pn_main')).visibility"
    assert page.driver.execute_script(hidden) == "hidden"
    page.close_error_box()
    assert page.driver.execute_script(hidden) == "hidden"
    page.key("\ue00c")
    assert page.end_screen() == "The task ended without a record."


# Codes a browser would save under another name than the record's, or under none:
# the query | what the box says of it.
REFUSED = [
    ("file=a%2Fb", "file=a/b: it holds the character /"),
    ("file=", "no participant's code after file="),
    ("file=+", "no participant's code after file="),
    ("file=..", "it starts with a dot"),
    ("file=.hidden", "it starts with a dot"),
    ("file=%7EP01", 'it starts with "~"'),
    ("file=P%7E01", "it holds the character ~"),
    ("file=%C2%A0P01", "it holds U+00A0, a blank other than the space"),
    ("file=P%E2%80%8901", "it holds U+2009, a blank other than the space"),
    ("file=P%2501", "it holds the character %"),
    ("file=P++01", "it holds two blanks in a row"),
    ("FILE=P01", "gives the code as FILE=, which the page does not read"),
    ("x=1&File=P01", "gives the code as File=, which the page does not read"),
    ("file=P%E2%80%AE01", "file=P?01: it holds U+202E, an invisible formatting character"),
    ("file=P%E2%80%8B01", "it holds U+200B, an invisible formatting character"),
    ("file=P%E2%80%8F01", "it holds U+200F, an invisible formatting character"),
    ("file=%EF%BB%BFP01", "it holds U+FEFF, an invisible formatting character"),
    ("file=P%7F01", "it holds U+007F, a control character"),
    ("file=P%C2%8501", "it holds U+0085, a control character"),
    ("file=" + "a" * 237, "245 bytes long, over the 244 a browser can save"),
    ("file=" + "a" * 248, "256 bytes long, over the 255"),
]


@pytest.mark.parametrize("query, says", REFUSED)
def test_a_code_no_save_could_keep_is_refused_before_the_start(page, query, says):
    """The box shows at load, with no press, and no start screen behind it; closing it
    ends the task."""
    page.driver.get(page.server.url("index.html?" + query))
    message = page.error_box()
    assert message and says in message, message
    assert page.element("start") is None
    page.close_error_box()
    assert page.end_screen() == "The task ended without a record."
    assert page.element("start") is None
    assert list(page.downloads.iterdir()) == []


def test_sessions_under_one_code_in_one_browser_are_numbered_on(page):
    """As the desktop numbers records in one folder: a second session's download is
    the second number, another code starts at its first, and the collector takes all."""
    names = []
    for query in ("file=P01", "file=P01", "file=Q02", "file=P01"):
        page.open(query)
        page.start()
        page.select(*EASY_MEDIUM_HARD)
        page.press_dalej()
        shown = page.end_screen()
        names.append(shown.removeprefix("The record is offered as a download named ").removesuffix("."))
        page.download(names[-1])
    assert names == ["P01_001.txt", "P01_002.txt", "Q02_001.txt", "P01_003.txt"]
    assert sorted(path.name for path in page.downloads.iterdir()) == sorted(names)
    rows, errors = collected(page.downloads)
    assert sorted(row["record"].rsplit("/", 1)[-1] for row in rows) == sorted(names), errors
    assert len({row["time"] for row in rows}) == 4, "a download was written over"


FOLDER = """
const [name, files, done] = arguments;
(async () => {
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle(name, { create: true });
  for (const [file, text] of Object.entries(files)) {
    const writable = await (await folder.getFileHandle(file, { create: true })).createWritable();
    await writable.write(text);
    await writable.close();
  }
  TangramPage.UseFolder(folder);
  done(null);
})().catch((error) => done(String(error)));
"""

REMOVE_FOLDER = """
const [name, done] = arguments;
navigator.storage.getDirectory().then((root) => root.removeEntry(name, { recursive: true }))
  .then(() => done(null), (error) => done(String(error)));
"""

READ_FOLDER = """
const [name, done] = arguments;
(async () => {
  const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
  const files = {};
  for await (const [file, handle] of folder.entries())
    files[file] = Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
  done(files);
})().catch((error) => done(String(error)));
"""


# What the study folder holds already | the name the record takes, as the desktop
# programs number a folder's records.
# A log left without its record under the number taken goes aside first, never replaced.
FOLDER_NUMBERS = [
    ({}, "P01_001.txt", {}),
    ({"P01_001.txt": "r", "P01_003.txt": "r"}, "P01_002.txt", {}),
    ({"P01_001.presses.csv": "a log left without its record"}, "P01_001.txt",
     {"P01_001.presses.csv": "P01_001.presses-without-record.csv"}),
    ({"P01_001.txt": "r", "P01_002.presses.csv": "l", "P01_002.presses-without-record.csv": "earlier", "P01_003.txt": "r"},
     "P01_002.txt", {"P01_002.presses.csv": "P01_002.presses-without-record-2.csv"}),
    ({"Q01_001.txt": "r", "P01_001.txt.bak": "r"}, "P01_001.txt", {}),
]


@pytest.mark.parametrize("held, name, aside", FOLDER_NUMBERS,
                         ids=[name + " after " + ",".join(held) for held, name, _ in FOLDER_NUMBERS])
def test_a_record_in_the_folder_takes_the_number_the_desktop_gives(page, held, name, aside):
    page.open()
    assert page.run_script(FOLDER, "numbers", held) is None
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    page.press_dalej()
    assert page.end_screen() == f"The record is saved: {name}"
    files = page.run_script(READ_FOLDER, "numbers")
    assert sorted(files) == sorted([*(aside.get(file, file) for file in held), name]), files
    assert all(bytes(files[aside.get(file, file)]) == text.encode() for file, text in held.items()), "a file there was changed"


def test_a_failed_save_is_told_and_the_next_press_saves_in_the_folder(page):
    """The study folder chosen (here the browser's own private one): records take the
    first free number; a folder gone is told, the board stays, and the next press
    saves whole."""
    page.open()
    assert page.run_script(FOLDER, "study", {"P01_001.txt": "an earlier record"}) is None
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    assert page.run_script(REMOVE_FOLDER, "study") is None
    page.press_dalej()
    message = page.error_box()
    assert message and message.startswith("Cannot save the result record to P01_001.txt: "), message
    page.close_error_box()
    assert page.counter() == ("11", "green", True), "the board did not stay"
    assert page.run_script(FOLDER, "study", {"P01_001.txt": "an earlier record"}) is None
    page.press_dalej()
    assert page.end_screen() == "The record is saved: P01_002.txt"
    files = page.run_script(READ_FOLDER, "study")
    assert sorted(files) == ["P01_001.txt", "P01_002.txt"], files
    assert bytes(files["P01_001.txt"]) == b"an earlier record"
    fields = record_fields(bytes(files["P01_002.txt"]))
    assert (fields["file"], fields["latwe"]) == ("P01", "7")
    assert list(page.downloads.iterdir()) == []

    # The experimenter's address says where the records go; the next participant's load
    # keeps the folder: the next record is the third.
    page.open("setup", screen="where")
    assert poll(5, lambda: "study" in page.element("where").text), page.element("where").text
    assert page.element("choose-folder") is not None
    page.open("file=P01")
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    page.press_dalej()
    assert page.end_screen() == "The record is saved: P01_003.txt"


# Holds the page's save into the folder at one of its steps for good, and says so.
HOLD_SAVE = """
const [step] = arguments;
TangramPage.beforeStep = (at) => at === step ? new Promise(() => { window.saveHeldAt = at; }) : undefined;
"""


@pytest.mark.parametrize("how", ["navigate", "close the tab"])
@pytest.mark.parametrize("step", ["created", "written", "closed", "named"])
def test_leaving_during_a_save_into_the_folder_leaves_no_record_but_a_whole_one(page, tmp_path, step, how):
    """Left at each step of the save: the records' names hold nothing or the whole
    record, the collector finds no fault in the folder, and the next session takes the
    first number no whole record has."""
    page.open()
    assert page.run_script(FOLDER, "study", {"P01_001.txt": "an earlier record"}) is None
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    page.driver.execute_script(HOLD_SAVE, step)
    page.press_dalej()
    assert poll(10, lambda: page.driver.execute_script("return window.saveHeldAt") == step), "the save never got there"
    if how == "navigate":
        page.driver.get(page.server.url("index.html?setup"))
    else:
        held = page.driver.current_window_handle
        page.driver.switch_to.new_window("tab")
        other = page.driver.current_window_handle
        page.driver.switch_to.window(held)
        page.driver.close()
        page.driver.switch_to.window(other)
        page.driver.get(page.server.url("index.html?setup"))
    assert poll(10, lambda: page.element("where")), "no setup screen"

    files = page.run_script(READ_FOLDER, "study")
    assert isinstance(files, dict), files
    named = sorted(name for name in files if re.fullmatch(r"P01_\d{3}\.txt", name))
    assert named == (["P01_001.txt", "P01_002.txt"] if step == "named" else ["P01_001.txt"]), sorted(files)
    copy = tmp_path / "study"
    copy.mkdir()
    for name, data in files.items():
        (copy / name).write_bytes(bytes(data))
    (copy / "P01_001.txt").unlink()  # the earlier record is no record
    rows, errors = collected(copy)
    assert [row["record"].rsplit("/", 1)[-1] for row in rows] == named[1:] and "skipped" not in errors, errors

    page.open("file=P01")
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    page.press_dalej()
    assert page.end_screen() == f"The record is saved: {record_name('P01', len(named) + 1)}"


def test_a_kept_folder_the_browser_asks_about_again_is_told_before_the_start(page):
    """Where the browser wants to be asked again before the page writes into the kept
    folder, a session's address says so in a box, and no record goes elsewhere."""
    page.open()
    assert page.run_script(FOLDER, "study", {}) is None
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
        "source": "FileSystemHandle.prototype.queryPermission = async () => 'prompt';"})
    page.driver.get(page.server.url("index.html?file=P01"))
    message = page.error_box()
    assert message and "\u201cstudy\u201d" in message and "index.html?setup" in message, message
    assert page.element("start") is None
    page.close_error_box()
    assert page.end_screen() == "The task ended without a record."
    page.open("setup", screen="where")
    assert poll(5, lambda: page.element("use-kept-folder")), "the setup address offers no way to ask again"


# The table of presses and keys every front end answers alike, played with the
# WebDriver's presses and keys; each press waits for its frame's new colour.
WEBDRIVER_KEYS = {"Escape": "\ue00c", "Tab": "\ue004", "Enter": "\ue006", "KeypadEnter": "\ue007",
                  "Space": "\ue00d", "Letter": "a"}
WEBDRIVER_BUTTONS = {"left": 0, "middle": 1, "right": 2, "double": 0}


@pytest.mark.parametrize("case", INPUT_CASES, ids=[case.name for case in INPUT_CASES])
def test_presses_and_keys_as_on_the_desktop(page, case):
    page.open()
    page.start()
    selected = set()
    for step in case.steps:
        if step.kind == "key":
            page.key(WEBDRIVER_KEYS[step.name])
        elif step.kind == "corner":
            page.press(10, 10)
        else:
            for _ in range(2 if step.name == "double" else 1):
                page.press_frame(step.picture, WEBDRIVER_BUTTONS[step.name])
                selected ^= {step.picture}
            assert poll(5, lambda: page.outline(step.picture) == (GREEN if step.picture in selected else SILVER)), \
                f"frame {step.picture} did not answer the {step.name} press"
    if case.outcome == "save":
        assert page.end_screen() == "The record is offered as a download named P01_001.txt."
        fields = record_fields(page.download("P01_001.txt"))
        assert (fields["latwe"], fields["srednie"], fields["trudne"]) == tuple(map(str, case.groups()))
    elif case.outcome == "leave":
        assert page.end_screen() == "The task ended without a record."
    else:
        assert page.end_screen(1) is None, f"the task ended after: {case.name}"
        page.press_frame(case.unused_picture())
        assert poll(5, lambda: page.outline(case.unused_picture()) == GREEN), "the board no longer answers"
        assert page.end_screen(0.2) is None


def ready_to_confirm(page, query: str = "file=P01"):
    page.open(query)
    page.start()
    page.select(*EASY_MEDIUM_HARD)
    assert poll(5, lambda: page.counter()[2]), "the button stayed disabled"


def offered(page) -> str:
    shown = page.end_screen()
    assert shown and shown.startswith("The record is offered as a download named "), shown
    return shown.removeprefix("The record is offered as a download named ").removesuffix(".")


# "DALEJ >>" pressed in the tab at a moment of the clock, to the millisecond.
PRESS_AT = """
const [at] = arguments;
setTimeout(() => document.getElementById("bt_dalej").click(), at - Date.now());
"""


def test_tabs_share_the_numbers_and_two_confirming_at_once_get_two(page):
    """A lab that opens each session in a new window, or two at once: the numbers are the
    browser's, not a tab's, and two tabs confirming in the same millisecond are given
    two numbers."""
    driver = page.driver
    names = []
    for _ in range(2):
        driver.switch_to.new_window("window")
        ready_to_confirm(page)
        page.press_dalej()
        names.append(offered(page))
    assert names == ["P01_001.txt", "P01_002.txt"]
    windows = []
    for _ in range(3):
        driver.switch_to.new_window("window")
        ready_to_confirm(page)
        windows.append(driver.current_window_handle)
    at = driver.execute_script("return Date.now()") + 1500
    for window in windows:
        driver.switch_to.window(window)
        driver.execute_script(PRESS_AT, at)
    for window in windows:
        driver.switch_to.window(window)
        names.append(offered(page))
    assert sorted(names) == [f"P01_00{k}.txt" for k in range(1, 6)], names
    for name in names:
        page.download(name)
    assert sorted(path.name for path in page.downloads.iterdir()) == sorted(names)


# Storage the page cannot keep its numbers in: a browser whose settings refuse the page
# any storage, as with cookies blocked, or one whose storage for the page is full (given
# at the document's start: the storage a test could fill is the disk's).
DENY_STORAGE = """
for (const name of ["localStorage", "sessionStorage", "indexedDB"])
  Object.defineProperty(window, name, { configurable: true, get() {
    throw new DOMException("Failed to read the '" + name + "' property from 'Window': Access is denied for this document.",
                           "SecurityError");
  } });
"""

FULL_STORAGE = """
for (const write of ["put", "add"])
  IDBObjectStore.prototype[write] = function () {
    throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
  };
Storage.prototype.setItem = function () {
  throw new DOMException("Setting the value exceeded the quota.", "QuotaExceededError");
};
"""


@pytest.mark.parametrize("storage", ["full", "denied"])
def test_without_storage_the_screens_say_so_and_no_two_sessions_share_a_name(page, storage):
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                {"source": {"full": FULL_STORAGE, "denied": DENY_STORAGE}[storage]})
    says = {"full": "this browser's storage for the page is full",
            "denied": "this browser does not let the page keep anything"}[storage]
    page.open("setup", screen="where")
    told = poll(5, lambda: page.element("storage") and page.element("storage").text)
    assert told and says in told, told
    names = []
    for _ in range(3):
        page.open()
        assert page.element("storage").text.startswith("The records cannot be numbered per code here: " + says)
        page.start()
        page.select(*EASY_MEDIUM_HARD)
        page.press_dalej()
        names.append(offered(page))
    assert len(set(names)) == 3 and all(re.fullmatch(r"P01_\d{16}\.txt", name) for name in names), names
    for name in names:
        page.download(name)
    rows, errors = collected(page.downloads)
    assert len(rows) == 3, errors


# Filled to its last byte by the page's own origin, as another study's data could.
FILL_LOCAL_STORAGE = """
const chunk = "x".repeat(1 << 20);
let i = 0;
try {
  for (;;)
    localStorage.setItem("filler" + i++, chunk);
} catch (error) {}
for (let size = 1 << 19; size > 0; size >>= 1) {
  try {
    localStorage.setItem("filler" + i++, "x".repeat(size));
  } catch (error) {}
}
return localStorage.length;
"""


def test_a_full_local_storage_leaves_the_numbers_counting(page):
    """The numbers are kept in the browser's database, which a full localStorage does
    not stop: sessions are numbered on, and no screen speaks of storage."""
    page.open()
    assert page.driver.execute_script(FILL_LOCAL_STORAGE) > 0
    names = []
    for _ in range(3):
        page.open()
        assert page.element("storage") is None
        page.start()
        page.select(*EASY_MEDIUM_HARD)
        page.press_dalej()
        names.append(offered(page))
    assert names == ["P01_001.txt", "P01_002.txt", "P01_003.txt"]
