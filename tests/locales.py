"""Locales compiled into a folder of the tests' own, given to the programs through
LOCPATH, so that the system is left as it is."""
import subprocess
from pathlib import Path


def compiled_locales(folder: Path, *names: str) -> Path:
    """folder, holding NAME.UTF-8 for each name (pl_PL, en_US, ...)."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        subprocess.run(["localedef", "-i", name, "-f", "UTF-8", str(folder / f"{name}.UTF-8")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder
