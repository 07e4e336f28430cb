// jsPsych's simulation of a trial: a run as a participant might make it, its presses
// on the board through the page's own events, or the record without a board.
import { LoadTask } from "./loading.js";
import { CheckParameters, Described, ParticipantCode, PICTURE_NAMES, SELECTIONS, TILE_COUNT, TrialError }
  from "./parameters.js";
import { NoRecord, TrialData } from "./trial.js";

// The keys of simulation_options.data that steer the run rather than go over its data.
export const STEERING = ["presses", "selected", "board_shown", "rt"];

// A run as a participant might make it: eleven distinct pictures, each picked some
// seconds after the last, then "DALEJ >>". Times are in ms from the board's first frame.
// simulation_options.data may give presses ({ picture, time }), selected (the order of
// picking), board_shown and rt; "DALEJ >>" can be pressed only once eleven are selected.
export function SimulatedRun(jsPsych, given) {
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
                                                 : random.sampleWithoutReplacement(PICTURE_NAMES.map((_, i) => i + 1), SELECTIONS);
    let time = 0;
    presses = order.map((picture) => ({ picture, time: (time += pause()) }));
    // A given rt is kept: the presses it leaves no room for come before it, evenly.
    if (rt !== undefined && presses.length && time >= rt)
      presses.forEach((press, i) => { press.time = Math.floor(rt * (i + 1) / (presses.length + 1)); });
  }
  const chosen = new Set();
  for (const press of presses) {
    if (!Number.isInteger(press.picture) || press.picture < 1 || press.picture > TILE_COUNT || !(press.time >= 0))
      throw TrialError("A simulated press needs a picture (1-30) and a time (0 or more): "
                       + JSON.stringify(press) + ".");
    chosen.has(press.picture) ? chosen.delete(press.picture) : chosen.add(press.picture);
  }
  if (chosen.size !== SELECTIONS)
    throw TrialError("The simulated presses leave " + chosen.size + " pictures selected, not eleven.");
  presses.sort((a, b) => a.time - b.time);
  const last = presses.length ? presses[presses.length - 1].time : 0;
  if (rt !== undefined && rt <= last)
    throw TrialError("The simulated rt (" + rt + " ms) is not after the last press (" + last + " ms): \"DALEJ >>\""
                     + " can be pressed only once the eleventh picture is selected.");
  return { presses, boardShown: given?.board_shown ?? 17, rt: rt ?? last + pause() };
}

// The simulated participant's presses through the page's own events, at their times:
// a pointer's press at the frame's middle where the browser has pointer events, a
// script's click on the frame where it has not (jsdom).
export function PressFrames(jsPsych, form, plan) {
  const at = (element) => {
    const bounds = element.getBoundingClientRect();
    return { clientX: Math.floor(bounds.left + bounds.width / 2), clientY: Math.floor(bounds.top + bounds.height / 2) };
  };
  for (const press of plan.presses) {
    jsPsych.pluginAPI.setTimeout(() => {
      const frame = form.frames[press.picture];
      frame.dispatchEvent(typeof PointerEvent === "function"
        ? new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerType: "mouse",
                                            isPrimary: true, ...at(frame) })
        : new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    }, press.time);
  }
  jsPsych.pluginAPI.setTimeout(() => {
    // A board the presses did not reach (a window too small to show it) cannot be confirmed.
    if (form.bt_dalej.disabled)
      form.Refuse("The simulated presses did not leave eleven pictures selected by " + plan.rt
                 + " ms: \"DALEJ >>\" is still disabled.");
    else
      form.bt_dalej.click();
  }, plan.rt);
}


// jsPsych's data-only simulation: no board, the core's own record for the simulated
// presses, its duration from their times.
export async function RunWithoutBoard(jsPsych, trial, given) {
  CheckParameters(trial);
  const plan = SimulatedRun(jsPsych, given);
  const core = await LoadTask();
  const prefix = trial.prefix ?? ParticipantCode(jsPsych.data.dataProperties);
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
