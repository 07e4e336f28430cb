// The tangram selection task as a jsPsych trial. The page's form (Unit1.js) draws the
// board from the core (tangram-core.js and .wasm) and routes presses to it, as on the
// standalone page; this file only starts it inside a trial and turns its end into the
// trial's data. The task's rules, its geometry and the record's bytes are the core's.
// Beside it: parameters.js (the trial's parameters, its data and their checks),
// loading.js (the core, the files and the pictures), simulation.js and trial.js (the
// board's trial and its data).
//
// build.mjs bundles it with the page's form ("tangram-form") and the host it runs in
// ("tangram-host": a browser's, or Node.js's under jest).
import { TangramForm, TangramScreen } from "tangram-form";
import { LoadStyle } from "tangram-host";

import { FilesFolder, kept, LoadedCore, LoadTask, PictureAddresses, Serially, SetFilesFolder,
         WarnOfOtherPreload } from "./loading.js";
import { CheckParameters, info, ParticipantCode, TrialError } from "./parameters.js";
import { PressFrames, RunWithoutBoard, SimulatedRun, STEERING } from "./simulation.js";
import { FitTexts, LoadingScreen, NextFrame, NoRecord, PressesByMouse, Tell, TrialData } from "./trial.js";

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
    SetFilesFolder(folder);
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
    const running = simulation_mode === "data-only" ? RunWithoutBoard(this.jsPsych, trial, given)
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
    const core = LoadedCore();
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
          PressFrames(this.jsPsych, form, plan);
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
}

export { TangramSelectionPlugin as default };
