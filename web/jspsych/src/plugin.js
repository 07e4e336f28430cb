// The tangram selection task as a jsPsych trial. The page's form (Unit1.js) draws the
// board from the core (tangram-core.js and .wasm) and routes presses to it, as on the
// standalone page; this file only starts it inside a trial and turns its end into the
// trial's data. The task's rules, its geometry and the record's bytes are the core's.
//
// The build (build.mjs) puts this file after Unit1.js in one scope, with
// ParameterType (jsPsych's), version (package.json's) and scriptBase (the folder the
// plugin's script was loaded from, where the core, the stylesheet, the fonts and the
// sample pictures lie).

// The record's keys in record order: each becomes a column of the trial's data. The
// values come from the core's own record (RecordFields); the list only describes them.
const RECORD_KEYS = ["date", "time", "file", "soft", "soft_ver", "soft_date", "screen_no", "screen_x", "screen_y",
                     "screen_fr", "compname", "compmac", "username", "duration", "latwe", "srednie", "trudne"];

// Where a timeline keeps the participant's code, in the order looked for.
const PARTICIPANT_KEYS = ["subject", "subject_id", "participant", "participant_id"];

const info = {
  name: "tangram-selection",
  version,
  parameters: {
    /** Base URL of the pictures tangram01.png ... tangram30.png (1-10 easy, 11-20 medium, 21-30 hard),
     * relative to the page. null: the package's sample pictures. */
    pictures: { type: ParameterType.STRING, default: null },
    /** The record's file value. null: the participant's code set with jsPsych.data.addProperties under
     * subject, subject_id, participant or participant_id (the first found); without one, a prefix made
     * from the start time, as the desktop program makes it. */
    prefix: { type: ParameterType.STRING, default: null },
    /** Whether Escape and the hidden top-left corner end the trial without a record. */
    allow_leave: { type: ParameterType.BOOL, default: true },
    /** The texts the participant reads, in place of the Polish ones; any left out keep theirs: easy,
     * medium, hard (the groups' names), prompt (before the count), button, loading (while the pictures
     * come), too_small (while the window is too small for the board), box_title and box_button (an
     * error box's). The record's keys and values stay as they are. */
    texts: { type: ParameterType.OBJECT, default: {} },
  },
  data: {
    /** The result record's eighteen lines, CR LF, as the desktop program writes them; null when none was made. */
    record: { type: ParameterType.STRING },
    ...Object.fromEntries(RECORD_KEYS.map((key) => [key, {
      /** One field of the record, as text, under the record's own key. Absent when no record was made. */
      type: ParameterType.STRING,
    }])),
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
    /** The error box's words when the task could not run (a picture that cannot be shown, a refused
     * prefix); null otherwise. */
    error: { type: ParameterType.STRING },
  },
};

// The core and the form's stylesheet start loading with the plugin's script, so that a
// trial's clock starts at the trial's start rather than after a download.
let loading = null;

function LoadScript(url) {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = url;
    script.onload = resolve;
    script.onerror = () => reject(new Error("cannot load " + url));
    document.head.appendChild(script);
  });
}

function LoadStyle(url) {
  return new Promise((resolve, reject) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = url;
    link.onload = resolve;
    link.onerror = () => reject(new Error("cannot load " + url));
    document.head.appendChild(link);
  });
}

function LoadTask() {
  loading ??= Promise.all([
    // The core's script defines the global TangramCore, as on the standalone page.
    (typeof TangramCore === "function" ? Promise.resolve() : LoadScript(new URL("tangram-core.js", scriptBase).href))
      .then(() => TangramCore({ locateFile: (path) => new URL(path, scriptBase).href })),
    LoadStyle(new URL("Unit1.css", scriptBase).href),
  ]).then(([core]) => core);
  return loading;
}

if (typeof document !== "undefined")
  LoadTask().catch(() => {});  // told by the first trial that needs it

function ParticipantCode(properties) {
  for (const key of PARTICIPANT_KEYS) {
    const value = properties?.[key];
    if (value !== undefined && value !== null)
      return String(value);
  }
  return null;
}

// The eleven in the order they were last selected: a press that deselects takes its
// picture out, one that selects puts it at the end.
function SelectionOrder(presses) {
  const order = [];
  for (const press of presses) {
    const at = order.indexOf(press.picture);
    if (at >= 0)
      order.splice(at, 1);
    if (press.selected)
      order.push(press.picture);
  }
  return order;
}

function NoRecord() {
  return { record: null, rt: null, board_shown: null, board_scale: null, selected: [], presses: [], left: false,
           error: null };
}

class TangramSelectionPlugin {
  static info = info;

  constructor(jsPsych) {
    this.jsPsych = jsPsych;
  }

  trial(display_element, trial) {
    // A trial that cannot run still ends, saying why, so that the session goes on.
    this.Run(display_element, trial)
      .catch((error) => ({ ...NoRecord(), error: "The task cannot run in this browser: " + (error.message || error) }))
      .then((data) => this.jsPsych.finishTrial(data));
  }

  async Run(display_element, trial) {
    const data = NoRecord();
    const core = await LoadTask();
    // A timeline's participant code; dataProperties is where addProperties keeps it.
    const prefix = trial.prefix ?? ParticipantCode(this.jsPsych.data.dataProperties);
    const presses = [];
    let error = null;
    let scale = null;
    const form = new TForm1(core, display_element, {
      texts: trial.texts,
      onScale: (shown) => { scale = Math.min(scale ?? shown, shown); },
      pictures: trial.pictures ?? new URL("tangram/", scriptBase).href,
      arguments: prefix === null ? [] : ["file=" + prefix],
      // The record goes into the trial's data: there is nothing to write.
      save: async (fileName) => ({ status: 0, name: fileName(1) }),
      pictureCache: "default",
      refuseMissing: true,
      endOnError: true,
      allowLeave: trial.allow_leave,
      onPress: (press) => presses.push(press),
      onError: (message) => { error ??= message; },
    });
    form.FormCreate(form.Prepare());
    const end = await form.ended;

    const { start, boardShown, stop } = end.clock;
    if (boardShown !== null)
      data.board_shown = Math.round(boardShown - start);
    if (scale !== null)
      data.board_scale = Math.round(scale * 1000) / 1000;
    data.presses = presses.map((press) => ({ picture: press.picture, selected: press.selected,
                                             time: Math.round(press.at - boardShown) }));
    data.selected = SelectionOrder(presses);
    if (end.saved) {
      data.record = new TextDecoder().decode(end.record);
      Object.assign(data, end.fields);
      data.rt = Math.round(stop - boardShown);
    } else if (error !== null) {
      data.error = error;
    } else {
      data.left = true;
    }
    return data;
  }
}
