"""Options and fixtures of the tests of the collector's tables as spreadsheets read them.

Run as
    pytest-3 tests/records_tables --records-linux build/records/tangram-records \
        --records-windows build-windows/records/tangram-records.exe

The Windows program runs under Wine in the prefix WINEPREFIX names (the Windows
build's tests' prefix, build-windows/wine, when unset), as on a Polish system (code
page 1250). Workbooks are read back by openpyxl, and by LibreOffice Calc, headless,
with a profile of the run's own, in a Polish locale.
"""

from __future__ import annotations

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

# Keeps the source tree free of byte code.
sys.dont_write_bytecode = True

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.append(str(SOURCE_DIR / "tests"))
from locales import compiled_locales  # noqa: E402

PLATFORMS = ["linux", "windows-pl"]


def pytest_addoption(parser):
    group = parser.getgroup("tangram-records", "the collector's tables in spreadsheets")
    group.addoption("--records-linux", metavar="PROGRAM", help="the Linux tangram-records")
    group.addoption("--records-windows", metavar="PROGRAM", help="the Windows tangram-records.exe, run under Wine")


def pytest_sessionfinish(session, exitstatus):
    # A run that tested nothing must not pass for a clean one.
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


@pytest.fixture(scope="session")
def polish_locale(tmp_path_factory) -> Path:
    """pl_PL.UTF-8 compiled into a folder of its own; the system is left as it is."""
    return compiled_locales(tmp_path_factory.mktemp("locale"), "pl_PL")


@dataclass
class Run:
    code: int
    err: str


class Collector:
    """tangram-records of one platform, run in a folder with Linux-text arguments."""

    def __init__(self, platform: str, program: str, polish_locale: Path):
        self.platform = platform
        program = str(Path(program).resolve())
        self.env = dict(os.environ)
        if platform == "linux":
            self.command = [program]
            return
        self.command = ["wine", program]
        self.env.setdefault("WINEPREFIX", str(SOURCE_DIR / "build-windows" / "wine"))
        self.env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LOCPATH=str(polish_locale),
                        LANG="pl_PL.UTF-8")
        for name in ("LC_ALL", "LC_CTYPE", "LANGUAGE"):
            self.env.pop(name, None)

    def __call__(self, *args: str, cwd: Path, env: dict[str, str] | None = None) -> Run:
        # Files, not pipes: Wine's helper processes would hold a pipe open after the run.
        out_path, err_path = cwd.parent / f"{cwd.name}.out", cwd.parent / f"{cwd.name}.err"
        with out_path.open("wb") as out, err_path.open("wb") as err:
            code = subprocess.run(self.command + list(args), cwd=cwd, env=dict(self.env, **(env or {})),
                                  stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=120).returncode
        encoding = "utf-8" if self.platform == "linux" else "cp1250"
        return Run(code, err_path.read_bytes().decode(encoding, "replace"))


@pytest.fixture(params=PLATFORMS)
def collector(request, polish_locale) -> Collector:
    option = "--records-linux" if request.param == "linux" else "--records-windows"
    program = request.config.getoption(option)
    if not program:
        pytest.skip(f"no program given ({option})")
    return Collector(request.param, program, polish_locale)


class Calc:
    """LibreOffice Calc, headless, with a Polish interface and locale and a profile of
    the session's own, so that no user's settings or running office take part."""

    def __init__(self, profile: Path, polish_locale: Path):
        self.profile = profile
        (profile / "user").mkdir(parents=True)
        # The locale Calc reads numbers and dates in, as a Polish installation has it.
        (profile / "user" / "registrymodifications.xcu").write_text(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
            'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
            + "".join(f'<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="{name}" oor:op="fuse">'
                      f'<value>pl-PL</value></prop></item>\n' for name in ("ooSetupSystemLocale", "ooLocale"))
            + "</oor:items>\n")
        self.env = dict(os.environ, LOCPATH=str(polish_locale), LANG="pl_PL.UTF-8", LC_ALL="pl_PL.UTF-8")

    def sheets(self, table: Path, import_separators: str = "44") -> dict[str, list[list[str]]]:
        """Each sheet of table as Calc shows it, written out as CSV parted by ';' with
        every text cell quoted, and read back as (quoted, value) pairs' rows: a number
        or a date comes back bare, a text in quotes. A CSV table is first imported with
        the separators given (character codes parted by '/'), in UTF-8."""
        out = table.parent / f"{table.name}.calc"
        out.mkdir()
        filters = "Text - txt - csv (StarCalc)"
        infilter = [f"--infilter={filters}:{import_separators},34,76,1"] if table.suffix == ".csv" else []
        done = subprocess.run(["soffice", f"-env:UserInstallation={self.profile.as_uri()}", "--headless",
                               *infilter, "--convert-to", f"csv:{filters}:59,34,76,1,,0,true,true,true,false,false,-1",
                               "--outdir", str(out), str(table)],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        written = sorted(out.glob("*.csv"))
        assert done.returncode == 0 and written, done
        return {path.stem.removeprefix(table.stem).removeprefix("-") or table.stem:
                quoted_fields(path.read_text(encoding="utf-8")) for path in written}


def quoted_fields(text: str) -> list[list[tuple[bool, str]]]:
    """CSV parted by ';' as rows of (quoted, value): whether the field was in quotes."""
    rows, row, i, n = [], [], 0, len(text)
    while i < n:
        quoted = text[i] == '"'
        if quoted:
            value, i = "", i + 1
            while True:
                k = text.index('"', i)
                value, i = value + text[i:k], k + 1
                if not text.startswith('"', i):
                    break
                value, i = value + '"', i + 1
        else:
            k = i
            while k < n and text[k] not in ";\r\n":
                k += 1
            value, i = text[i:k], k
        row.append((quoted, value))
        if text.startswith(";", i):
            i += 1
            continue
        i += 2 if text.startswith("\r\n", i) else 1
        rows.append(row)
        row = []
    if row:
        rows.append(row)
    return rows


@pytest.fixture(scope="session")
def calc(tmp_path_factory, polish_locale) -> Calc:
    return Calc(tmp_path_factory.mktemp("calc-profile"), polish_locale)
