"""The collector's workbook read back cell by cell with its types, by openpyxl and by
LibreOffice Calc in a Polish locale, for the Linux program and the Windows one under
Wine; and its CSV, which no import dialog's separators split."""

from __future__ import annotations

import csv
import datetime
import io
import re
from pathlib import Path

import openpyxl
import pytest
from openpyxl.utils import get_column_letter

# What each column holds, as a spreadsheet should see it.
KINDS = {
    "record": "text", "date": "date", "time": "time", "file": "text", "soft": "text", "soft_ver": "text",
    "soft_date": "text", "screen_no": "number", "screen_x": "number", "screen_y": "number",
    "screen_fr": "number", "compname": "text", "compmac": "text", "username": "text", "duration": "number",
    "latwe": "number", "srednie": "number", "trudne": "number", "started": "datetime", "selected": "text",
    "presses": "number", "utc_offset": "number",
}
PRESS_KINDS = {"record": "text", "order": "number", "ms": "number", "picture": "number", "group": "text",
               "selected": "number"}

VALUES = {
    "date": "2027.01.02", "time": "23:09:46.362", "file": "P01", "soft": "Zizizod_udedivav", "soft_ver": "0.0.3",
    "soft_date": "2017.06.13", "screen_no": "0", "screen_x": "1920", "screen_y": "1080", "screen_fr": "60",
    "compname": "PRACOWNIA-ŁÓDŹ", "compmac": "001A2B3C4D5E", "username": "badanie", "duration": "  52318",
    "latwe": "7", "srednie": "3", "trudne": "1",
}
SEPARATOR_BEFORE = "duration"

# Codes a spreadsheet would take for numbers, split at, or read in another code page.
CODES = ["0042", "1E5", "P;07", "Żółw01"]
# Text the collector meets in records: separators, quotes, what a spreadsheet takes for
# a formula, a number or its own escapes, XML's characters, letters beyond code pages.
ODD = {"file": "=1+1", "compname": 'Sala "B", 3;4\u00a0<&> _x0041_', "username": "'007 ½ 😀",
       "compmac": "-5", "soft_ver": "0.0.3"}


def record_bytes(changed: dict[str, str], encoding: str = "utf-8") -> bytes:
    lines = []
    for key, value in VALUES.items():
        if key == SEPARATOR_BEFORE:
            lines.append("===[LOG]" + "=" * 68)
        lines.append(f"{key:<14}:\t{changed.get(key, value)}")
    return "".join(line + "\r\n" for line in lines).encode(encoding)


def make_study(folder: Path, platform: str) -> None:
    folder.mkdir()
    for code in CODES:
        (folder / f"{code}_001.txt").write_bytes(record_bytes({"file": code}))
    # A record of a Polish Windows, in its code page.
    (folder / "Łukasz_002.txt").write_bytes(record_bytes({"file": "Łukasz"}, "cp1250"))
    (folder / "odd_003.txt").write_bytes(record_bytes(ODD))
    # Its presses, for the second sheet: the record's pictures, one of them taken back
    # and again, then the confirm press.
    pictures = [(n, 1) for n in (1, 2, 3)] + [(2, 0), (2, 1)] + [(n, 1) for n in (4, 5, 6, 7, 11, 12, 13, 21)]
    groups = {0: "latwe", 1: "srednie", 2: "trudne"}
    log = ["order,ms,picture,group,selected"]
    log += [f"{i},{1000 * i + 7},{n},{groups[(n - 1) // 10]},{selected}" for i, (n, selected) in enumerate(pictures, 1)]
    log.append(f"{len(pictures) + 1},52318,,,")
    (folder / "0042_001.presses.csv").write_bytes("".join(line + "\r\n" for line in log).encode())
    if platform == "linux":
        # Names Windows refuses.
        for name in ('tab\there_004.txt', 'quote"and,comma_005.txt', "ctrl\x01_006.txt"):
            (folder / name).write_bytes(record_bytes({"file": "P09"}))


def csv_rows(path: Path) -> list[list[str]]:
    text = path.read_bytes().decode("utf-8-sig")
    return list(csv.reader(io.StringIO(text, newline="")))


def expected_value(kind: str, text: str):
    if text == "":
        return None
    if kind == "number":
        return int(text)
    if kind == "date":
        return datetime.datetime.strptime(text, "%Y.%m.%d")
    if kind == "time":
        return datetime.datetime.strptime(text, "%H:%M:%S.%f").time()
    if kind == "datetime":
        return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f")
    return text


def read(value):
    """The cell's value as Excel and Calc read it: openpyxl leaves the escapes of a
    text written in its cell (_xHHHH_, _x005F_ for the '_' of text that looks like
    one) as they are."""
    if not isinstance(value, str):
        return value
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda found: chr(int(found[1], 16)), value)


def expect_sheet(sheet, rows: list[list[str]], kinds: dict[str, str]) -> None:
    header = rows[0]
    assert list(kinds) == header
    assert (sheet.max_row, sheet.max_column) == (len(rows), len(header))
    assert [cell.value for cell in sheet[1]] == header
    for number, row in enumerate(rows[1:], start=2):
        for name, text, cell in zip(header, row, sheet[number]):
            kind, where = kinds[name], f"{sheet.title}!{cell.coordinate} ({name}: {text!r})"
            assert read(cell.value) == expected_value(kind, text), where
            if text == "":
                continue
            if kind == "text":
                assert cell.data_type == "s", where
            elif kind == "number":
                assert cell.data_type == "n" and not cell.is_date, where
            else:
                # Shown with the milliseconds the record has.
                assert cell.is_date and cell.number_format.endswith("ss.000" if kind != "date" else "dd"), where
    # The header stays in sight, with filters over the whole table.
    last = get_column_letter(len(header))
    assert sheet.freeze_panes == "A2"
    assert sheet.auto_filter.ref == f"A1:{last}{len(rows)}"
    # Wide enough for every value as shown.
    for index, name in enumerate(header, start=1):
        shown = max(len(row[index - 1]) for row in rows)
        width = sheet.column_dimensions[get_column_letter(index)].width
        assert width >= shown, f"{sheet.title}: column {name} is {width} wide for {shown} characters"


def test_workbook_holds_the_csv_cell_by_cell_with_types(collector, tmp_path):
    study = tmp_path / "Badanie Łódź"
    make_study(study, collector.platform)
    # The CSV as it always was, then the workbook from the same records.
    run = collector(study.name, "-o", "tabela.csv", "--presses", "naciśnięcia.csv", cwd=tmp_path)
    assert run.code == 0, run.err
    table, presses = csv_rows(tmp_path / "tabela.csv"), csv_rows(tmp_path / "naciśnięcia.csv")
    assert sorted(row[KINDS_INDEX["file"]] for row in table[1:]) == \
        sorted(CODES + ["Łukasz", "=1+1"] + (["P09"] * 3 if collector.platform == "linux" else []))
    run = collector(study.name, "-o", "tabela.xlsx", "--presses", "naciśnięcia.csv", cwd=tmp_path)
    assert run.code == 0, run.err
    assert csv_rows(tmp_path / "naciśnięcia.csv") == presses
    book = openpyxl.load_workbook(tmp_path / "tabela.xlsx")
    assert book.sheetnames == ["records", "presses"]
    expect_sheet(book["records"], table, KINDS)
    expect_sheet(book["presses"], presses, PRESS_KINDS)
    # No temporary file is left beside it.
    assert sorted(p.name for p in tmp_path.iterdir()) == \
        sorted(["Badanie Łódź", "tabela.csv", "tabela.xlsx", "naciśnięcia.csv"])


KINDS_INDEX = {name: i for i, name in enumerate(KINDS)}


def calc_shows(kind: str, text: str) -> tuple[bool, str]:
    """A cell as Calc in Polish writes it out: text quoted, the rest bare, a date's
    milliseconds after the Polish decimal comma."""
    if text == "":
        return False, ""
    if kind == "text":
        return True, text
    if kind == "date":
        return False, text.replace(".", "-")
    if kind in ("time", "datetime"):
        return False, text.replace(".", ",")
    return False, text


def test_calc_in_polish_reads_the_workbook_as_typed(collector, calc, tmp_path):
    study = tmp_path / "Badanie Łódź"
    make_study(study, collector.platform)
    run = collector(study.name, "-o", "tabela.csv", cwd=tmp_path)
    assert run.code == 0, run.err
    run = collector(study.name, "-o", "TABELA.XLSX", cwd=tmp_path)
    assert run.code == 0, run.err
    table = csv_rows(tmp_path / "tabela.csv")
    shown = calc.sheets(tmp_path / "TABELA.XLSX")
    assert list(shown) == ["records"]
    rows = shown["records"]
    assert rows[0] == [(True, name) for name in KINDS]
    assert len(rows) == len(table)
    for row, cells in zip(table[1:], rows[1:]):
        assert cells == [calc_shows(KINDS[name], text) for name, text in zip(KINDS, row)], row
    codes = {cells[KINDS_INDEX["file"]] for cells in rows[1:]}
    assert {(True, code) for code in CODES} <= codes
    assert (False, "2027-01-02 23:09:46,362") in {cells[KINDS_INDEX["started"]] for cells in rows[1:]}


def test_calc_splits_no_csv_row_whatever_separators_are_ticked(collector, calc, tmp_path):
    study = tmp_path / "Badanie Łódź"
    make_study(study, collector.platform)
    run = collector(study.name, "-o", "tabela.csv", cwd=tmp_path)
    assert run.code == 0, run.err
    table = csv_rows(tmp_path / "tabela.csv")
    # Tab, comma and semicolon, as Calc's dialog ticks them in Polish.
    rows = calc.sheets(tmp_path / "tabela.csv", "9/44/59")["tabela"]
    assert [len(cells) for cells in rows] == [len(KINDS)] * len(table)
    assert [cells[0][1] for cells in rows] == [row[0] for row in table]
    assert [cells[KINDS_INDEX["file"]][1] for cells in rows if cells[KINDS_INDEX["file"]][1] == "P;07"] == ["P;07"]


def files_under(folder: Path) -> dict[str, bytes | None]:
    return {str(p.relative_to(folder)): None if p.is_dir() else p.read_bytes() for p in sorted(folder.rglob("*"))}


# A workbook is refused where the CSV is, and a failure to write it changes nothing.
# (what, arguments after the study's, files made first, what is said, Linux only)
REFUSALS = [
    ("a link to a record", ["-o", "tabela.xlsx"], {"tabela.xlsx": "->Badanie Łódź/0042_001.txt"},
     "will not write the table over a file named like a record", True),
    ("a file it reads", ["dane.xlsx", "-o", "dane.xlsx"], {"dane.xlsx": "PK last week's"},
     "dane.xlsx, which it reads", False),
    ("a folder in its place", ["-o", "tabela.xlsx"], {"tabela.xlsx/": ""}, "cannot write the table: ", False),
    ("a folder that is not there", ["-o", "brak/tabela.xlsx"], {}, "cannot write the table: ", False),
    ("the presses' own file", ["-o", "tabela.xlsx", "--presses", "tabela.xlsx"], {},
     "the same file as the table", False),
    ("no temporary folder to make it in", ["-o", "tabela.xlsx"], {"tabela.xlsx": "PK last week's", "TMPDIR": ""},
     "cannot write the table: ", True),
]


@pytest.mark.parametrize("what, args, made, said, linux_only", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_a_workbook_that_cannot_be_written_changes_nothing(collector, tmp_path, what, args, made, said, linux_only):
    if linux_only and collector.platform != "linux":
        pytest.skip("links and TMPDIR are Linux's")
    study = tmp_path / "Badanie Łódź"
    make_study(study, collector.platform)
    env = {}
    for name, content in made.items():
        if name == "TMPDIR":
            env["TMPDIR"] = str(tmp_path / "brak")
        elif name.endswith("/"):
            (tmp_path / name).mkdir()
        elif content.startswith("->"):
            (tmp_path / name).symlink_to(tmp_path / content[2:])
        else:
            (tmp_path / name).write_text(content)
    before = files_under(tmp_path)
    run = collector(study.name, *args, cwd=tmp_path, env=env)
    assert run.code == 2, run.err
    assert said in run.err, run.err
    assert files_under(tmp_path) == before, run.err
