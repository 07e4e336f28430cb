"""The page's figures in headless Chromium: task clock start to the first frame with
the board, press to the frame that shows the new colour, the tab's peak memory (also
while a picture's body runs on for a gigabyte), and what the page downloads. With
--jspsych, the jsPsych plugin beside its peers, in one run of interleaved rounds: from
a trial's start to thirty pictures on screen for the plugin, a stock
survey-multi-select trial with the thirty pictures as <img> options, and a
hand-written page with thirty <img>, the pictures preloaded for each and half a second
of another screen between the preload and the trial, then the plugin and the stock
trial again straight after the preload. Packs the plugin (web/jspsych/pack.sh), with
jsPsych beside it as setup installed it. A measurement: it prints figures and fails on
no time.

    python3 bench/web.py --site build-web/web/site [--runs 12] [--jspsych]
"""
import argparse
import gzip
import statistics
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path[:0] = [str(Path(__file__).resolve().parents[1] / "tests" / "web"), str(Path(__file__).resolve().parents[1] / "tests")]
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


SOURCE_DIR = Path(__file__).resolve().parents[1]
# jsPsych and the peers' plugins as setup installed them (npm ci in web/jspsych).
NODE_MODULES = SOURCE_DIR / "web/jspsych/node_modules"

# One page for the three: ?peer=plugin, survey or hand. Each frame's callback asks whether
# the thirty pictures are in the page and drawn; the next frame's callback, the first
# with them on screen, ends the figure, taken from the trial's start (jsPsych's
# on_start), or for the hand-written page from its start after the preload.
PEERS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8">
{scripts}
<link rel="stylesheet" href="../node_modules/jspsych/css/jspsych.css">
</head><body><script>
const pictures = Array.from({ length: 30 }, (_, i) => "../dist/tangram/tangram" + String(i + 1).padStart(2, "0") + ".png");
const drawn = (images) => images.length === 30 && [...images].every((image) => image.complete && image.naturalWidth > 0);
function Watch(found) {
  const start = performance.now();
  const step = () => found() ? requestAnimationFrame(() => { window.figures.push(performance.now() - start); })
                             : requestAnimationFrame(step);
  step();
}
const peer = new URLSearchParams(location.search).get("peer");
window.figures = [];
// A second after the page's load, as a session's first screens would give: the
// plugin's core has loaded by then.
const later = (start) => addEventListener("load", () => setTimeout(start, 1000));
if (peer === "hand") {
  const preloaded = () => Promise.all(pictures.map((src) => new Promise((resolve) => {
    const image = new Image();
    image.onload = resolve;
    image.src = src;
  })));
  later(() => preloaded().then(() => {
    Watch(() => drawn(document.querySelectorAll("body img")));
    for (const src of pictures) {
      const image = document.createElement("img");
      image.src = src;
      document.body.appendChild(image);
    }
  }));
} else {
  const jsPsych = window.jsPsych = initJsPsych();
  const trial = peer === "plugin"
    ? { type: jsPsychTangramSelection, pictures,
        found: () => document.querySelectorAll("#pn_main canvas.tile").length === 30
                     && getComputedStyle(document.getElementById("pn_main")).visibility === "visible" }
    : { type: jsPsychSurveyMultiSelect,
        questions: [{ prompt: "Wybierz", name: "pictures", options: pictures.map((src) => '<img src="' + src + '">') }],
        found: () => drawn(document.querySelectorAll("#jspsych-content img")) };
  // Half a second of a screen between, as instructions would be, or none (straight=1):
  // the trial straight after the preload. The plugin's second trial shows the same
  // pictures, kept from the first.
  const watched = { ...trial, on_start: () => Watch(trial.found) };
  const between = new URLSearchParams(location.search).get("straight") === "1" ? []
    : [{ type: jsPsychHtmlKeyboardResponse, stimulus: "<p>Instructions</p>", trial_duration: 500 }];
  later(() => jsPsych.run([{ type: jsPsychPreload, images: pictures }, ...between, watched,
                           ...(peer === "plugin" ? [watched] : [])]));
}
</script></body></html>
"""


SCRIPTS = ["../node_modules/jspsych/dist/index.browser.js",
           *(f"../node_modules/@jspsych/plugin-{name}/dist/index.browser.js"
             for name in ("preload", "html-keyboard-response", "survey-multi-select")),
           "../dist/index.browser.js"]


def packed_plugin(site: Path, work: Path) -> Path:
    """The plugin's package unpacked, with jsPsych and the peers' plugins beside it."""
    packed = subprocess.run(["bash", str(SOURCE_DIR / "web/jspsych/pack.sh"), str(site), str(work / "out")],
                            capture_output=True, text=True, check=True)
    with tarfile.open(packed.stdout.strip().splitlines()[-1]) as archive:
        archive.extractall(work, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
    package = work / "package"
    (package / "node_modules").symlink_to(NODE_MODULES)
    (package / "bench").mkdir()
    (package / "bench/peers.html").write_text(
        PEERS_PAGE.replace("{scripts}", "\n".join(f'<script src="{src}"></script>' for src in SCRIPTS)))
    return package


def side_by_side(site: Path, runs: int) -> None:
    figures = {"plugin": [], "later": [], "survey": [], "hand": [], "plugin straight": [], "survey straight": []}
    board_shown = []
    with tempfile.TemporaryDirectory() as work:
        package = packed_plugin(site, Path(work))
        with page_session(package, Path(work), copy=False) as page:
            script = page.driver.execute_script
            for run in range(runs + 1):
                for peer, straight in (("plugin", 0), ("survey", 0), ("hand", 0), ("plugin", 1), ("survey", 1)):
                    page.driver.get(page.server.url(f"bench/peers.html?peer={peer}&straight={straight}&run={run}"))
                    shown = poll(30, lambda: script("return window.figures.length ? window.figures : null"))
                    if peer == "plugin":
                        # Escape ends each trial; the data says when the board showed.
                        page.key("\ue00c")
                        shown = poll(30, lambda: script("return window.figures.length > 1 ? window.figures : null"))
                        page.key("\ue00c")
                        rows = poll(10, lambda: script(
                            "const rows = jsPsych.data.get().filter({ trial_type: 'tangram-selection' }).values();"
                            "return rows.length === 2 ? rows.map((row) => row.board_shown) : null"))
                        if run and rows and not straight:
                            # None where Escape came before the board's first frame.
                            board_shown.extend(shown for shown in rows if shown is not None)
                        if run and shown and len(shown) > 1 and not straight:
                            figures["later"].append(shown[1])
                    if run and shown:
                        figures[peer + (" straight" if straight else "")].append(shown[0])
        dist = package / "dist"
        own = [p for p in dist.rglob("*") if p.is_file() and p.suffix != ".png" and p.name != "index.js"
               and p.suffix in {".js", ".css", ".wasm", ".woff2"}]
        own_sizes = {p.relative_to(dist): gzipped(p) for p in sorted(own)}
    print()
    print(f"The jsPsych plugin beside its peers, {runs} interleaved rounds after one warm-up round,"
          " the pictures preloaded")

    def against_stock(suffix: str):
        """The plugin's board time beside the stock trial's, and whether it meets its aim."""
        mine, theirs = figures["plugin" + suffix], figures["survey" + suffix]
        aim = "" if not mine or not theirs else "  aim <= the stock trial's: " + (
            "meets" if statistics.median(mine) <= statistics.median(theirs) else "misses")
        line("plugin: trial start -> thirty pictures shown", mine, "ms", aim)

    against_stock("")
    line("plugin: the next trial, pictures kept", figures["later"], "ms")
    line("stock survey-multi-select, thirty <img>", figures["survey"], "ms")
    line("hand-written page, thirty <img>", figures["hand"], "ms")
    print("Straight after the preload, no screen between:")
    against_stock(" straight")
    line("stock survey-multi-select, thirty <img>", figures["survey straight"], "ms")
    line("plugin's board_shown (clock start -> board)", board_shown, "ms")
    print(f"{'plugin download, gzipped, without jsPsych':<44} {sum(own_sizes.values()) / 1024:8.1f} KiB")
    for name, size in own_sizes.items():
        print(f"    {name!s:<40} {size / 1024:8.1f} KiB")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True, type=Path)
    parser.add_argument("--runs", type=int, default=12)
    parser.add_argument("--jspsych", action="store_true",
                        help="also the jsPsych plugin beside a stock survey trial and a hand-written page")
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
    if args.jspsych:
        side_by_side(args.site, args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
