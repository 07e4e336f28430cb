// The tangram selection task as a jsPsych trial. The page's form (Unit1.js) draws the
// board from the core (tangram-core.js and .wasm) and routes presses to it, as on the
// standalone page; this file only starts it inside a trial and turns its end into the
// trial's data. The task's rules, its geometry and the record's bytes are the core's.
//
// build.mjs bundles it with the page's form ("tangram-form") and the host it runs in
// ("tangram-host": a browser's, or Node.js's under jest).
import { ParameterType } from "jspsych";
import { TangramForm, TangramScreen } from "tangram-form";
import { DecodeText, LoadCore, LoadStyle, Remember, ScriptFolder, WhenShown } from "tangram-host";
import RECORD_FIELDS from "tangram-record-fields";

import { version } from "../package.json";

// The record's fields in record order, each a column of the trial's data: a number
// where the core says its value is a whole number. build.mjs reads them from the core.
const NUMBER_KEYS = new Set(RECORD_FIELDS.filter((field) => field.number).map((field) => field.key));

// Where a timeline keeps the participant's code, in the order looked for.
const PARTICIPANT_KEYS = ["subject", "subject_id", "participant", "participant_id"];

const info = {
  name: "tangram-selection",
  version,
  parameters: {
    /** The pictures, 1-10 easy, 11-20 medium, 21-30 hard: an array of their thirty addresses in order
     * (jsPsych's automatic preload fetches them), or the address of a folder holding tangram01.png ...
     * tangram30.png, relative to the page. null: the package's sample pictures. */
    pictures: { type: ParameterType.IMAGE, default: null },
    /** The record's file value, kept as given (control characters written as ?, as in every record).
     * null: the participant's code set with jsPsych.data.addProperties under subject, subject_id,
     * participant or participant_id (the first found); without one, a prefix made from the start
     * time, as the desktop program makes it. */
    prefix: { type: ParameterType.STRING, default: null },
    /** Whether Escape and the hidden top-left corner end the trial without a record. */
    allow_leave: { type: ParameterType.BOOL, default: true },
    /** The texts the participant reads, in place of the Polish ones; any left out keep theirs: easy,
     * medium, hard (the groups' names), prompt (before the count), button, loading (while the pictures
     * come), loading_task (while the task's own files come), too_small (while the window is too small
     * for the board), start, box_title and box_button (an error box's). Any other name is refused. The record's keys and values stay as they are. */
    texts: { type: ParameterType.OBJECT, default: {} },
  },
  data: {
    /** The result record's eighteen lines, CR LF, as the desktop program writes them; null when none was made. */
    record: { type: ParameterType.STRING },
    ...Object.fromEntries(RECORD_FIELDS.map(({ key, number }) => [key, {
      /** One field of the record under the record's own key, a number where it holds one. Absent when no
       * record was made. */
      type: number ? ParameterType.INT : ParameterType.STRING,
    }])),
    /** The participant's offset from UTC at the trial's start, in minutes (east positive: 60 in Warsaw in winter). */
    utc_offset: { type: ParameterType.INT },
    /** The time zone's name as the browser gives it (Europe/Warsaw), or null. */
    time_zone: { type: ParameterType.STRING },
    /** True when jsPsych simulated the trial: no participant made it. The record's compmac is then "simulated". */
    simulated: { type: ParameterType.BOOL },
    /** From the board's first frame on screen to the "DALEJ >>" press, in ms; null without a record. */
    rt: { type: ParameterType.INT },
    /** From the start of the task clock (the trial's start) to the board's first frame on screen, in ms. */
    board_shown: { type: ParameterType.INT },
    /** The smallest scale the board was shown at: 1 at its designed size, less where the window was
     * smaller (it is scaled down whole to fit); null when it was never shown. */
    board_scale: { type: ParameterType.FLOAT },
    /** The selected pictures' numbers (1-30) in the order they were last selected. */
    selected: { type: ParameterType.INT, array: true },
    /** Every press that changed the selection, in order: the picture, whether it is selected after the
     * press, and the time since the board's first frame, in ms. */
    presses: {
      type: ParameterType.COMPLEX,
      array: true,
      nested: {
        picture: { type: ParameterType.INT },
        selected: { type: ParameterType.BOOL },
        time: { type: ParameterType.INT },
      },
    },
    /** True when the participant left by Escape or the hidden corner, without a record. */
    left: { type: ParameterType.BOOL },
    /** The error box's words when the task could not run (a picture that cannot be shown); null
     * otherwise. */
    error: { type: ParameterType.STRING },
  },
};

// The folder the plugin's files (the core, the stylesheet, the fonts, the sample
// pictures) are read from: beside its script, unless the study says where.
let filesFolder = null;

function FilesFolder() {
  return filesFolder ?? ScriptFolder();
}

const NOT_FOUND = "Copy the package's dist/ folder whole to the study's files and set"
  + " jsPsychTangramSelection.files to its address (for example jsPsychTangramSelection.files ="
  + " \"tangram-selection/\"), or serve dist/ beside the plugin's script.";

// A fault of the trial's own parameters, or of where its files are: its words are the
// trial's error as they stand.
function TrialError(words) {
  return Object.assign(new Error(words), { words });
}

function KnownFilesFolder() {
  const folder = FilesFolder();
  if (folder === null)
    throw TrialError("The plugin's files cannot be found: the address of its script is unknown here (a bundle). "
                     + NOT_FOUND);
  return folder;
}

// The core and the form's stylesheet, loaded once the page has shown, so that a trial's
// clock starts at the trial's start rather than after a download.
let loading = null;
let core = null;

function LoadTask() {
  loading ??= (async () => {
    const folder = KnownFilesFolder();
    const notFound = (error) => {
      throw TrialError("The plugin's files were not found at " + folder + " (" + (error.message || error)
                       + " could not be loaded). " + NOT_FOUND);
    };
    const [loaded] = await Promise.all([
      LoadCore(folder).catch(notFound),
      // The fonts too: a browser fetches them only once text asks for them.
      LoadStyle(folder).catch(notFound)
        .then(() => document.fonts && Promise.all([document.fonts.load('16px "Tangram Sans"'),
                                                   document.fonts.load('bold 16px "Tangram Sans"')]).catch(() => {})),
    ]);
    core = loaded;
    return loaded;
  })();
  return loading;
}

if (typeof document !== "undefined")
  WhenShown(() => LoadTask().catch(() => {}));  // told by the first trial that needs it

function ParticipantCode(properties) {
  for (const key of PARTICIPANT_KEYS) {
    const value = properties?.[key];
    if (value !== undefined && value !== null)
      return String(value);
  }
  return null;
}

function NoRecord() {
  return { record: null, rt: null, board_shown: null, board_scale: null, selected: [], presses: [], left: false,
           error: null, utc_offset: null, time_zone: null, simulated: false };
}

const PICTURE_NAMES = Array.from({ length: 30 }, (_, i) => "tangram" + String(i + 1).padStart(2, "0") + ".png");

function Described(value) {
  if (value === null)
    return "null";
  if (Array.isArray(value))
    return "an array";
  if (typeof value === "string")
    return "the text " + JSON.stringify(value);
  if (typeof value === "object")
    return "an object";
  return "the " + typeof value + " " + String(value);
}

// The texts a trial may give, by name: the form's own.
const TEXT_NAMES = Object.keys(TangramScreen.Texts(null, {}));

// The trial's parameters judged before anything loads: a parameter the task cannot run
// with stops it, naming the parameter and what is wrong with it.
function CheckParameters(trial) {
  const { pictures, prefix, texts } = trial;
  if (Array.isArray(pictures)) {
    if (pictures.length !== PICTURE_NAMES.length)
      throw TrialError("The trial's pictures parameter holds " + pictures.length + " addresses; the task takes"
                       + " the thirty pictures' addresses in order (1-10 easy, 11-20 medium, 21-30 hard), or a"
                       + " folder's address.");
    const wrong = pictures.findIndex((address) => typeof address !== "string" || address === "");
    if (wrong >= 0)
      throw TrialError("The trial's pictures parameter holds " + Described(pictures[wrong]) + " at index " + wrong
                       + " (picture " + (wrong + 1) + "), not a picture's address.");
  } else if (pictures !== null && pictures !== undefined && typeof pictures !== "string") {
    throw TrialError("The trial's pictures parameter is " + Described(pictures) + "; it takes the thirty pictures'"
                     + " addresses in order, a folder's address, or null for the package's sample pictures.");
  }
  if (prefix !== null && prefix !== undefined && typeof prefix !== "string")
    throw TrialError("The trial's prefix parameter is " + Described(prefix) + "; it takes a text (the record's file"
                     + " value), or null for the participant's code.");
  if (texts !== null && texts !== undefined) {
    if (typeof texts !== "object" || Array.isArray(texts))
      throw TrialError("The trial's texts parameter is " + Described(texts) + "; it takes an object of texts by"
                       + " name: " + TEXT_NAMES.join(", ") + ".");
    for (const [name, text] of Object.entries(texts)) {
      if (!TEXT_NAMES.includes(name))
        throw TrialError("The trial's texts parameter names " + JSON.stringify(name) + ", which is no text of the"
                         + " task's; they are " + TEXT_NAMES.join(", ") + ".");
      if (typeof text !== "string")
        throw TrialError("The trial's texts." + name + " is " + Described(text) + ", not a text.");
    }
  }
}

// The thirty pictures' addresses, absolute: from an array as given, or from a folder,
// which needs no trailing slash.
function PictureAddresses(pictures) {
  if (Array.isArray(pictures))
    return pictures.map((address) => new URL(address, document.baseURI).href);
  let folder = pictures ?? new URL("tangram/", KnownFilesFolder()).href;
  if (!folder.endsWith("/"))
    folder += "/";
  const base = new URL(folder, document.baseURI);
  return PICTURE_NAMES.map((name) => new URL(name, base).href);
}

// A preload that fetched other pictures than the trial shows (its own pictures listed,
// the trial's pictures left unset) is most often a mistake: it is said in the console.
function WarnOfOtherPreload(pluginAPI, addresses) {
  const preloaded = Object.keys(pluginAPI?.img_cache ?? {}).map((src) => {
    try {
      return new URL(src, document.baseURI).href;
    } catch {
      return src;
    }
  });
  const shown = new Set(addresses);
  const pictureLike = preloaded.filter((address) => /tangram\d\d\.[a-z]+$/i.test(address) && !shown.has(address));
  const some = preloaded.filter((address) => shown.has(address)).length;
  if (pictureLike.length === 0 && (some === 0 || some === addresses.length))
    return;
  console.warn("tangram-selection: the timeline preloaded other pictures than this trial shows. It shows "
               + addresses[0] + " ... " + addresses[addresses.length - 1]
               + (pictureLike.length ? "; the preload fetched " + pictureLike.slice(0, 3).join(", ")
                                       + (pictureLike.length > 3 ? " ..." : "") : "")
               + ". Give the trial's pictures parameter the pictures the preload lists.");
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

function NextFrame() {
  return new Promise((resolve) => requestAnimationFrame(resolve));
}

// The pictures of the last trial, fetched and drawn, for the next with the same ones.
const kept = {};
// Pictures are prepared one set after another: every set goes through the same files
// of the core's.
let preparing = Promise.resolve();

function Serially(task) {
  const done = preparing.then(task);
  preparing = done.catch(() => {});
  return done;
}

function PrepareAhead(addresses) {
  Serially(async () => {
    if (kept.key === addresses.join("\n"))
      return;
    const form = new TangramForm(await LoadTask(), null, { pictureAddresses: addresses, pictureCache: "default", kept,
                                                       refuseMissing: true });
    try {
      await form.Prepare();
    } finally {
      form.taskCore.delete();
    }
  }).catch(() => {});
}

// Thirty pictures named as the task's in one folder, fetched as images (by jsPsych's
// preload, most often while earlier trials run), are prepared for the trial to come,
// so that it shows its board at once. The browser's resource timing tells of them.
if (typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes?.includes("resource")) {
  const seen = new Map();
  new PerformanceObserver((entries) => {
    for (const entry of entries.getEntries()) {
      const named = entry.initiatorType === "img" && /^(.*\/)tangram(\d\d)\.png$/.exec(entry.name);
      if (!named || !PICTURE_NAMES.includes("tangram" + named[2] + ".png"))
        continue;
      Remember(entry.name);
      const folder = named[1];
      const pictures = seen.get(folder) ?? new Set();
      seen.set(folder, pictures.add(named[2]));
      if (pictures.size === PICTURE_NAMES.length) {
        seen.delete(folder);
        PrepareAhead(PICTURE_NAMES.map((name) => folder + name));
      }
    }
  }).observe({ type: "resource", buffered: true });
}

// The trial's data from the task's end: every time from the core's own clock readings,
// rounded as the record's duration is, so that board_shown + rt is the duration.
function TrialData(taskCore, end, presses, simulated) {
  const data = NoRecord();
  data.simulated = simulated;
  const { start, boardShown } = end.clock;
  Object.assign(data, TimeZone(performance.timeOrigin + start));
  const shown = boardShown === null ? null : taskCore.Elapsed(boardShown);
  data.board_shown = shown;
  data.presses = presses.map((press) => ({ picture: press.picture, selected: press.selected,
                                           time: taskCore.Elapsed(press.at) - (shown ?? 0) }));
  data.selected = core.SelectionOrder(presses);
  if (end.saved) {
    data.record = DecodeText(end.record);
    for (const [key, value] of Object.entries(end.fields))
      data[key] = NUMBER_KEYS.has(key) ? Number(value) : value;
    data.rt = data.duration - shown;
  }
  return data;
}

// The keys of simulation_options.data that steer the run rather than go over its data.
const STEERING = ["presses", "selected", "board_shown", "rt"];

// A run as a participant might make it: eleven distinct pictures, each picked some
// seconds after the last, then "DALEJ >>". Times are in ms from the board's first frame.
// simulation_options.data may give presses ({ picture, time }), selected (the order of
// picking), board_shown and rt; "DALEJ >>" can be pressed only once eleven are selected.
function SimulatedRun(jsPsych, given) {
  const random = jsPsych.randomization;
  const pause = () => Math.round(random.sampleExGaussian(900, 250, 1 / 400, true));
  const rt = given?.rt;
  if (rt !== undefined && !(Number.isFinite(rt) && rt >= 0))
    throw TrialError("The simulated rt is " + Described(rt) + "; it takes the milliseconds from the board's first"
                     + " frame to the \"DALEJ >>\" press.");
  let presses;
  if (Array.isArray(given?.presses)) {
    presses = given.presses.map((press) => ({ picture: press?.picture, time: press?.time }));
  } else {
    const order = Array.isArray(given?.selected) ? given.selected
                                                 : random.sampleWithoutReplacement(PICTURE_NAMES.map((_, i) => i + 1), 11);
    let time = 0;
    presses = order.map((picture) => ({ picture, time: (time += pause()) }));
    // A given rt is kept: the presses it leaves no room for come before it, evenly.
    if (rt !== undefined && presses.length && time >= rt)
      presses.forEach((press, i) => { press.time = Math.floor(rt * (i + 1) / (presses.length + 1)); });
  }
  const chosen = new Set();
  for (const press of presses) {
    if (!Number.isInteger(press.picture) || press.picture < 1 || press.picture > 30 || !(press.time >= 0))
      throw TrialError("A simulated press needs a picture (1-30) and a time (0 or more): "
                       + JSON.stringify(press) + ".");
    chosen.has(press.picture) ? chosen.delete(press.picture) : chosen.add(press.picture);
  }
  if (chosen.size !== 11)
    throw TrialError("The simulated presses leave " + chosen.size + " pictures selected, not eleven.");
  presses.sort((a, b) => a.time - b.time);
  const last = presses.length ? presses[presses.length - 1].time : 0;
  if (rt !== undefined && rt <= last)
    throw TrialError("The simulated rt (" + rt + " ms) is not after the last press (" + last + " ms): \"DALEJ >>\""
                     + " can be pressed only once the eleventh picture is selected.");
  return { presses, boardShown: given?.board_shown ?? 17, rt: rt ?? last + pause() };
}

// A trial's error told aloud: in the console, as jsPsych tells of a plugin's, as the
// box a participant sees shows.
function Tell(words) {
  console.error("tangram-selection: " + words);
}

// Where presses come as mouse events alone (jsdom, jsPsych's test harness), a mouse
// press or click sent by a script on a picture presses it; a browser's own pointer
// press goes the page's way, by its place.
function PressesByMouse(form) {
  const pictures = new Map();
  for (let n = 1; n <= 30; n++) {
    for (const kind of [core.ItemKind.Tile, core.ItemKind.Frame])
      pictures.set(core.ItemName(kind, n), n);
  }
  let down = null;
  const press = (event) => {
    const n = pictures.get(event.target?.id);
    if (event.isTrusted || n === undefined || form.boxes.length || form.saving || form.halted)
      return;
    // A script's mousedown then click on the same picture is one press.
    if (event.type === "click" && down === event.target) {
      down = null;
      return;
    }
    down = event.type === "mousedown" ? event.target : null;
    const at = performance.now();
    form.RecordMouseDown(form.taskCore.PressPicture(n), at);
  };
  form.window.addEventListener("mousedown", press);
  form.window.addEventListener("click", press);
}

// A text too long for its place is made smaller until it fits, down to two thirds of
// its size; past that it is named in the console.
function FitTexts(form) {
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
function LoadingScreen(display_element, trial) {
  const screen = document.createElement("div");
  screen.style.cssText = "position:fixed;inset:0;background:#000;color:#ddd;display:flex;align-items:center;"
                         + "justify-content:center;font:20px Carlito,Calibri,sans-serif;z-index:1";
  screen.textContent = TangramScreen.Texts(null, trial.texts).loading_task;
  display_element.appendChild(screen);
  return screen;
}

class TangramSelectionPlugin {
  static info = info;

  // Resolves once the task's core has loaded, rejects saying why it cannot: a test
  // harness awaits it before its first trial, as the page's load event is awaited.
  static ready() {
    return LoadTask().then(() => undefined);
  }

  // The address of the folder holding the plugin's files (dist/ of the package), where a
  // bundle keeps them elsewhere than beside its script.
  static get files() {
    return FilesFolder();
  }

  static set files(folder) {
    filesFolder = folder === null ? null : new URL(String(folder), document.baseURI).href;
    if (filesFolder !== null && !filesFolder.endsWith("/"))
      filesFolder += "/";
    loading = null;
    core = null;
  }

  constructor(jsPsych) {
    this.jsPsych = jsPsych;
  }

  trial(display_element, trial) {
    this.Ending(this.Run(display_element, trial, null), false);
  }

  simulate(trial, simulation_mode, simulation_options, load_callback) {
    const given = simulation_options?.data;
    load_callback?.();
    const running = simulation_mode === "data-only" ? this.RunWithoutBoard(trial, given)
                                                    : this.Run(this.jsPsych.getDisplayElement(), trial, given ?? {});
    const rest = { ...given };
    for (const key of STEERING)
      delete rest[key];
    this.Ending(running, true, { ...simulation_options, data: rest });
  }

  // A trial that cannot run still ends, saying why, so that the session goes on.
  Ending(running, simulated, options) {
    running
      .catch((error) => {
        const words = error.words ?? "The task could not run: " + (error.message || error);
        if (!error.told)
          Tell(words);
        return { ...NoRecord(), simulated, error: words };
      })
      .then((data) => {
        this.jsPsych.finishTrial(options ? this.jsPsych.pluginAPI.mergeSimulationData(data, options) : data);
      });
  }

  // A parameter the trial cannot run with, in the box a researcher trying the study
  // sees; the trial ends once it is closed.
  async Refused(display_element, trial, error) {
    if (!error.words)
      throw error;
    await Promise.race([LoadStyle(FilesFolder() ?? document.baseURI).catch(() => {}),
                        new Promise((resolve) => setTimeout(resolve, 2000))]);
    const texts = TangramScreen.Texts(null, typeof trial.texts === "object" ? trial.texts : {});
    const { shade, ok } = TangramScreen.Box(texts.box_title, error.words, texts.box_button);
    // A timeline centres its content; the box reads as the task's own boxes do.
    shade.style.textAlign = "left";
    display_element.appendChild(shade);
    Tell(error.words);
    error.told = true;
    ok.focus();
    // Closed as the task's own boxes are: its button, Enter or Escape.
    let keys;
    await new Promise((resolve) => {
      ok.addEventListener("click", resolve);
      keys = (event) => {
        if (event.key === "Enter" || event.key === "Escape") {
          event.preventDefault();
          resolve();
        }
      };
      document.addEventListener("keydown", keys, true);
    });
    document.removeEventListener("keydown", keys, true);
    shade.remove();
    throw error;
  }

  // simulation: null for a participant's run, else the data to simulate it with.
  async Run(display_element, trial, simulation) {
    let addresses, plan = null, screen = null;
    try {
      CheckParameters(trial);
      addresses = PictureAddresses(trial.pictures);
      plan = simulation && SimulatedRun(this.jsPsych, simulation);
      // Black at once, with the loading line, until the board's own window is up.
      screen = LoadingScreen(display_element, trial);
      await LoadTask();
      if (!document.createElement("canvas").getContext?.("2d") || typeof ImageData !== "function")
        throw TrialError("The board cannot be drawn here: this browser gives no 2D canvas (under jest with jsdom,"
                         + " add jest-canvas-mock to jest's setupFiles).");
    } catch (error) {
      screen?.remove();
      return this.Refused(display_element, trial, error);
    }
    WarnOfOtherPreload(this.jsPsych.pluginAPI, addresses);
    // A timeline's participant code; dataProperties is where addProperties keeps it.
    const prefix = trial.prefix ?? ParticipantCode(this.jsPsych.data.dataProperties);
    const presses = [];
    let error = null;
    let scale = null;
    const form = new TangramForm(core, display_element, {
      pictureAddresses: addresses,
      // No file is written: the code is kept as typed, whatever a file name could hold.
      prefix,
      texts: trial.texts,
      onScale: (shown) => { scale = Math.min(scale ?? shown, shown); },
      onProgress: (read, all) => { screen.textContent = form.texts.loading + " " + read + "/" + all; },
      // The record goes into the trial's data: there is nothing to write.
      save: async (fileName) => ({ status: core.NewFileStatus.Written, name: fileName(1) }),
      pictureCache: "default",
      kept,
      boardAtOnce: true,
      refuseMissing: true,
      endOnError: true,
      allowLeave: trial.allow_leave,
      onPress: (press) => presses.push(press),
      onError: (message) => {
        error ??= message;
        Tell(message);
      },
      onBoardShown: () => {
        FitTexts(form);
        if (plan)
          this.PressFrames(form, plan);
      },
    });
    if (plan)
      form.taskCore.Simulated();
    // Fetched, read and drawn before the clock starts; the clock then starts at a
    // frame's beginning, and the board shows at that frame's end.
    try {
      await Serially(() => form.Prepare());
      await NextFrame();
      form.FormCreate(Promise.resolve());
    } finally {
      screen.remove();
    }
    if (form.window)
      PressesByMouse(form);
    const end = await form.ended;
    const data = TrialData(form.taskCore, end, presses, plan !== null);
    if (scale !== null)
      data.board_scale = Math.round(scale * 1000) / 1000;
    if (!end.saved) {
      if (error !== null)
        data.error = error;
      else
        data.left = true;
    }
    return data;
  }

  // The simulated participant's presses through the page's own events, at their times:
  // a pointer's press at the frame's middle where the browser has pointer events, a
  // script's click on the frame where it has not (jsdom).
  PressFrames(form, plan) {
    const at = (element) => {
      const bounds = element.getBoundingClientRect();
      return { clientX: Math.floor(bounds.left + bounds.width / 2), clientY: Math.floor(bounds.top + bounds.height / 2) };
    };
    for (const press of plan.presses) {
      this.jsPsych.pluginAPI.setTimeout(() => {
        const frame = form.frames[press.picture];
        frame.dispatchEvent(typeof PointerEvent === "function"
          ? new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerType: "mouse",
                                              isPrimary: true, ...at(frame) })
          : new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
      }, press.time);
    }
    this.jsPsych.pluginAPI.setTimeout(() => {
      // A board the presses did not reach (a window too small to show it) cannot be confirmed.
      if (form.bt_dalej.disabled)
        form.ShowError("The simulated presses did not leave eleven pictures selected by " + plan.rt
                       + " ms: \"DALEJ >>\" is still disabled.");
      else
        form.bt_dalej.click();
    }, plan.rt);
  }

  // jsPsych's data-only simulation: no board, the core's own record for the simulated
  // presses, its duration from their times.
  async RunWithoutBoard(trial, given) {
    CheckParameters(trial);
    const plan = SimulatedRun(this.jsPsych, given);
    const core = await LoadTask();
    const prefix = trial.prefix ?? ParticipantCode(this.jsPsych.data.dataProperties);
    let error = null;
    const taskCore = new core.TaskCore({
      Monitor: () => ({ width: Math.round(screen.width * (window.devicePixelRatio || 1)),
                        height: Math.round(screen.height * (window.devicePixelRatio || 1)), refreshRate: 60 }),
      ShowError: (message) => { error ??= message; },
      ArmTimer: () => {},
      Halt: () => {},
    });
    try {
      taskCore.Simulated();
      const start = performance.now();
      taskCore.SimulatedClock(start);
      // As in a participant's run: the code kept as given, never judged as a file's name.
      if (prefix !== null)
        taskCore.KeepPrefix(prefix);
      const args = new core.StringList();
      args.push_back("tangram-task");
      taskCore.FormCreate(args);
      args.delete();
      if (error !== null)
        return { ...NoRecord(), simulated: true, error };
      taskCore.SimulatedBoard();
      const boardShown = start + plan.boardShown;
      const presses = plan.presses.map((press) => {
        const answer = taskCore.PressPicture(press.picture);
        return { picture: press.picture, selected: answer.selected, at: boardShown + press.time };
      });
      taskCore.SimulatedClock(boardShown + plan.rt);
      const record = new Uint8Array(taskCore.MakeRecord());
      const end = { saved: taskCore.FileName(1), record, fields: taskCore.RecordFields(),
                    clock: { start: taskCore.ClockStart(), boardShown, stop: taskCore.ClockStop() } };
      return TrialData(taskCore, end, presses, true);
    } finally {
      taskCore.delete();
    }
  }
}

export { TangramSelectionPlugin as default };
