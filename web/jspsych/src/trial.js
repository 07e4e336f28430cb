// A trial's board and its data: the black screen while files come, the presses a
// script sends, the texts fitted to their places, and the data from the task's end.
import { TangramScreen } from "tangram-form";
import { DecodeText } from "tangram-host";

import { LoadedCore } from "./loading.js";
import { NUMBER_KEYS, TILE_COUNT } from "./parameters.js";

export function NoRecord() {
  return { record: null, rt: null, board_shown: null, board_scale: null, selected: [], presses: [], left: false,
           error: null, utc_offset: null, time_zone: null, simulated: false };
}

// The participant's clock at the trial's start, so that sessions from different time
// zones can be put in one order.
function TimeZone(at) {
  let name = null;
  try {
    name = Intl.DateTimeFormat().resolvedOptions().timeZone ?? null;
  } catch {}
  // 0, not -0, at UTC itself.
  return { utc_offset: -new Date(at).getTimezoneOffset() || 0, time_zone: name };
}

export function NextFrame() {
  return new Promise((resolve) => requestAnimationFrame(resolve));
}

// The trial's data from the task's end: every time from the core's own clock readings,
// rounded as the record's duration is, so that board_shown + rt is the duration.
export function TrialData(taskCore, end, presses, simulated) {
  const data = NoRecord();
  data.simulated = simulated;
  const { start, boardShown } = end.clock;
  Object.assign(data, TimeZone(performance.timeOrigin + start));
  const shown = boardShown === null ? null : taskCore.Elapsed(boardShown);
  data.board_shown = shown;
  data.presses = presses.map((press) => ({ picture: press.picture, selected: press.selected,
                                           time: taskCore.Elapsed(press.at) - (shown ?? 0) }));
  data.selected = LoadedCore().SelectionOrder(presses);
  if (end.saved) {
    data.record = DecodeText(end.record);
    for (const [key, value] of Object.entries(end.fields))
      data[key] = NUMBER_KEYS.has(key) ? Number(value) : value;
    data.rt = data.duration - shown;
  }
  return data;
}

// A trial's error told aloud: in the console, as jsPsych tells of a plugin's, as the
// box a participant sees shows.
export function Tell(words) {
  console.error("tangram-selection: " + words);
}

// Where presses come as mouse events alone (jsdom, jsPsych's test harness), a mouse
// press or click sent by a script on a picture presses it; a browser's own pointer
// press goes the page's way, by its place.
export function PressesByMouse(form) {
  const pictures = new Map();
  for (let n = 1; n <= TILE_COUNT; n++) {
    for (const kind of [LoadedCore().ItemKind.Tile, LoadedCore().ItemKind.Frame])
      pictures.set(LoadedCore().ItemName(kind, n), n);
  }
  let down = null;
  const press = (event) => {
    const n = pictures.get(event.target?.id);
    if (event.isTrusted || n === undefined || form.boxes.length || form.halted)
      return;
    // A script's mousedown then click on the same picture is one press.
    if (event.type === "click" && down === event.target) {
      down = null;
      return;
    }
    down = event.type === "mousedown" ? event.target : null;
    const at = performance.now();
    // While the record is being saved the core answers that nothing was pressed.
    const answer = form.taskCore.PressPicture(n);
    if (answer.result === LoadedCore().PressResult.Pressed)
      form.RecordMouseDown(answer, at);
  };
  form.window.addEventListener("mousedown", press);
  form.window.addEventListener("click", press);
}

// A text too long for its place is made smaller until it fits, down to two thirds of
// its size; past that it is named in the console.
export function FitTexts(form) {
  const places = { Label1: "easy", Label2: "medium", Label3: "hard", Label4: "prompt", bt_dalej: "button" };
  for (const [id, name] of Object.entries(places)) {
    const element = form.pn_main?.querySelector("#" + id);
    if (!element || element.clientWidth === 0)
      continue;
    const size = parseFloat(getComputedStyle(element).fontSize);
    const over = () => element.scrollWidth > element.clientWidth || element.scrollHeight > element.clientHeight;
    let scale = 1;
    while (over() && scale > 0.67) {
      scale -= 0.05;
      element.style.fontSize = size * scale + "px";
    }
    if (over())
      console.warn("tangram-selection: the text " + name + " (" + JSON.stringify(element.textContent)
                   + ") is too long for its place on the board; it is cut off.");
  }
}

// The black screen a trial shows while the plugin's files come.
export function LoadingScreen(display_element, trial) {
  const screen = document.createElement("div");
  screen.style.cssText = "position:fixed;inset:0;background:#000;color:#ddd;display:flex;align-items:center;"
                         + "justify-content:center;font:20px Carlito,Calibri,sans-serif;z-index:1";
  screen.textContent = TangramScreen.Texts(null, trial.texts).loading_task;
  display_element.appendChild(screen);
  return screen;
}
