"""The page's figures in headless Chromium: task clock start to the first frame with
the board, press to the frame that shows the new colour, the tab's peak memory (also
while a picture's body runs on for a gigabyte), and what the page downloads. A
measurement: it prints figures and fails on no time.

    python3 bench/web.py --site build-web/web/site [--runs 12]
"""
import argparse
import gzip
import statistics
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "web"))
from page_driver import StaticServer, _QuietHandler, page_session, poll  # noqa: E402

FRAMES = (1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21)


def renderer_peak_kib(browser_pid: int) -> int:
    """The largest VmHWM among the browser's renderer processes: the tab's."""
    peak = 0
    for status in Path("/proc").glob("[0-9]*/status"):
        try:
            cmdline = (status.parent / "cmdline").read_bytes()
            if b"--type=renderer" not in cmdline or b"chromium" not in cmdline:
                continue
            fields = dict(line.split(":", 1) for line in status.read_text().splitlines() if ":" in line)
            if int(fields["PPid"]) != browser_pid and not _descends(int(fields["PPid"]), browser_pid):
                continue
            peak = max(peak, int(fields["VmHWM"].split()[0]))
        except (OSError, KeyError, ValueError):
            continue
    return peak


def _descends(pid: int, ancestor: int) -> bool:
    for _ in range(8):
        if pid == ancestor:
            return True
        if pid <= 1:
            return False
        try:
            status = (Path("/proc") / str(pid) / "status").read_text()
        except OSError:
            return False
        pid = int(next(line.split()[1] for line in status.splitlines() if line.startswith("PPid:")))
    return False


class EndlessPicture(StaticServer):
    """The page's folder, but tangram05.png is a gigabyte of zeros sent in chunks with
    no length announced: the page must stop reading at a picture file's limit."""

    def __init__(self, folder):
        class Handler(_QuietHandler):
            def do_GET(self):
                if not self.path.startswith("/tangram/tangram05.png"):
                    return super().do_GET()
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"\0" * (1 << 20)
                try:
                    for _ in range(1024):
                        self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                    self.wfile.write(b"0\r\n\r\n")
                except OSError:
                    pass  # the page stopped reading
                self.close_connection = True

        super().__init__(folder, lambda *a: Handler(*a, directory=str(folder)))


def endless_picture_peak_mib(site: Path) -> float | None:
    with tempfile.TemporaryDirectory() as work:
        with page_session(site, Path(work), serve=EndlessPicture, copy=False) as page:
            page.open("file=bench")
            page.press(*page.middle())
            if not page.error_box(120):
                return None
            return renderer_peak_kib(page.driver.service.process.pid) / 1024


def gzipped(path: Path) -> int:
    return len(gzip.compress(path.read_bytes(), 9))


def line(name: str, values: list[float], unit: str, aim: str = "") -> None:
    if not values:
        print(f"{name:<44} no figures")
        return
    median = statistics.median(values)
    print(f"{name:<44} {median:8.1f} {unit} (min {min(values):.1f}, max {max(values):.1f}){aim}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True, type=Path)
    parser.add_argument("--runs", type=int, default=12)
    args = parser.parse_args()

    pictures = sorted((args.site / "tangram").glob("*.png"))
    page_files = [p for p in args.site.rglob("*") if p.is_file() and p.suffix in {".html", ".js", ".css", ".wasm", ".woff2"}]
    page_bytes = sum(gzipped(p) for p in page_files)
    picture_bytes = sum(gzipped(p) for p in pictures)

    to_board, presses, frame_gaps, peaks = [], [], [], []
    for run in range(args.runs + 1):
        with tempfile.TemporaryDirectory() as work:
            with page_session(args.site, Path(work), copy=False) as page:
                page.open("file=bench")
                page.start()
                page.select(*FRAMES)
                poll(5, lambda: page.driver.execute_script(
                    f"return TangramPage.form.times.presses.length >= {len(FRAMES)}"))
                times = page.driver.execute_script(
                    "const f = TangramPage.form; return [f.times.start, f.times.boardShown, f.times.presses,"
                    " f.refreshRate]")
                browser_pid = page.driver.service.process.pid
                peak = renderer_peak_kib(browser_pid)
                page.key("\ue00c")
        if run == 0:
            continue  # warm-up: the disk cache and the browser's first start
        to_board.append(times[1] - times[0])
        presses.extend(times[2])
        if times[3]:
            frame_gaps.append(1000 / times[3])
        if peak:
            peaks.append(peak / 1024)

    frame = statistics.median(frame_gaps) if frame_gaps else 1000 / 60
    print(f"The page in headless Chromium, {args.runs} runs after one warm-up run; one frame = {frame:.1f} ms")
    line("clock start -> board on screen (first frame)", to_board, "ms",
         "  aim <= 150 ms: " + ("meets" if to_board and statistics.median(to_board) <= 150 else "misses"))
    line("press -> next frame (frame colour drawn)", presses, "ms",
         "  aim within one frame: " + ("meets" if presses and max(presses) <= frame + 1 else "misses"))
    line("tab's peak memory (renderer VmHWM)", peaks, "MiB")
    endless = endless_picture_peak_mib(args.site)
    print(f"{'peak memory, a picture of 1 GB refused':<44} "
          + (f"{endless:8.1f} MiB  aim: near the 256 MB a picture's file may take" if endless else "no box"))
    print(f"{'download, gzipped, without the pictures':<44} {page_bytes / 1024:8.1f} KiB  aim <= 300 KB: "
          + ("meets" if page_bytes <= 300_000 else "misses"))
    for p in sorted(page_files):
        print(f"    {p.relative_to(args.site)!s:<40} {gzipped(p) / 1024:8.1f} KiB")
    print(f"{'the thirty pictures, gzipped':<44} {picture_bytes / 1024:8.1f} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
