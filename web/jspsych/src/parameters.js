// The trial's parameters and data as jsPsych's info describes them, and the checks a
// trial's parameters meet before anything loads.
import { ParameterType } from "jspsych";
import { TangramScreen } from "tangram-form";
import BOARD from "tangram-board";
import RECORD_FIELDS from "tangram-record-fields";

import { version } from "../package.json";

// The record's fields in record order, each a column of the trial's data: a number
// where the core says its value is a whole number. build.mjs reads them from the core.
export const NUMBER_KEYS = new Set(RECORD_FIELDS.filter((field) => field.number).map((field) => field.key));

// Where a timeline keeps the participant's code, in the order looked for.
const PARTICIPANT_KEYS = ["subject", "subject_id", "participant", "participant_id"];


export const info = {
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

// A fault of the trial's own parameters, or of where its files are: its words are the
// trial's error as they stand.
export function TrialError(words) {
  return Object.assign(new Error(words), { words });
}

export function ParticipantCode(properties) {
  for (const key of PARTICIPANT_KEYS) {
    const value = properties?.[key];
    if (value !== undefined && value !== null)
      return String(value);
  }
  return null;
}

// The board's pictures as the core names them (build.mjs reads them from it), and how
// many a participant selects.
export const PICTURE_NAMES = BOARD.pictureFiles;
export const TILE_COUNT = BOARD.tileCount;
export const SELECTIONS = BOARD.targetSelections;

export function Described(value) {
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
export function CheckParameters(trial) {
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
