// The task's form in a page. It draws what the core (tangram-core.js, Unit1.cpp) says
// and routes presses and keys to it; the task's rules and its flow are the core's.
//
//   const form = new TangramForm(core, root, options);
//   form.Judge();                     // false: the address's code refused, with a box
//   form.Refuse(message);             // or the page's own reason: told, and the task ends
//   const prepared = form.Prepare();  // pictures fetched, the font loaded: before any press
//   form.FormCreate(prepared);        // start-up: the task clock starts
//   const end = await form.ended;   // { saved: name, record, fields } or { left: true },
//                                   // with clock: { start, boardShown, stop } (ms)
//
// options: arguments (["file=P01", ...]),
// prefix (the record's file value as given, never judged as a file's name: where the
// record becomes no file),
// save(fileName, bytes, nextNumber, loneLogAside) (async; fileName(k) names the k-th record,
// nextNumber(names) the number the next one takes among a folder's names, loneLogAside(names,
// record) where a log left without its record goes first, or null; resolves to
// { status, name, reason } with status one of the core's NewFileStatus: Written,
// NameTaken or Failed),
// onBoardShown(ms) (the task clock's reading when the board's first frame was drawn),
// onPress({ picture, selected, at }) (a press that changed the selection: picture 1-30,
// selected or not now, the clock's reading), onError(message) (a box shown),
// onProgress(read, all) (pictures fetched so far), onScale(scale) (the board shown at
// a scale; 1 is the designed size), texts (the participant's texts in place of the
// Polish ones: TangramScreen.Texts(layout) names them), refuseMissing (a missing picture
// stops the board as a damaged one does), the pictures' options (pictures.js). Where
// the task is one part of a longer session: endOnError (the task ends once an error
// box is closed), allowLeave (false: Escape and the hidden corner do nothing), kept (an
// object the pictures are kept in, fetched and drawn, for the next form given it with
// the same addresses) and boardAtOnce (with the pictures prepared before FormCreate:
// the board is built as the clock starts, to show at the next frame).
// The clock is performance.now()'s, which the core's task clock reads too.
"use strict";

class TangramForm {
  constructor(core, root, options) {
    this.core = core;
    this.root = root;
    this.options = options;
    this.layout = core.Layout();
    this.texts = TangramScreen.Texts(this.layout, options.texts);
    this.taskCore = new core.TaskCore(this);
    this.taskCore.AllowLeave(options.allowLeave ?? true);
    this.taskCore.RefuseMissingPictures(options.refuseMissing ?? false);
    this.taskCore.EndOnError(options.endOnError ?? false);
    this.failures = [];
    this.boxes = [];
    this.refreshRate = 0;
    this.ended = new Promise((resolve) => { this.end = resolve; });
    this.onKeyDown = (event) => this.FormKeyDown(event);
    // A browser that leaves full screen on Escape (WebKit) keeps the key down from the
    // page and lets only its release through: that release is the press.
    this.onKeyUp = (event) => {
      if (event.key === "Escape" && !this.escapeDown)
        this.FormKeyDown(event);
      this.escapeDown = false;
    };
    this.onPointerDown = (event) => this.FormMouseDown(event);
    this.onResize = () => this.PlacePanel();
  }

  // The flow's phase, from the core while the form is there.
  Phase() {
    return this.finished ? this.core.FlowPhase.Ended : this.taskCore.Phase();
  }

  // The task has ended (refused, left or saved); its boxes may still show.
  get halted() {
    return this.Phase() === this.core.FlowPhase.Ended;
  }

  // The record is being saved: nothing reaches the board.
  get saving() {
    return this.Phase() === this.core.FlowPhase.Saving;
  }

  // The panel is on the screen and takes presses.
  get panelShown() {
    return !this.finished && this.taskCore.BoardShown();
  }

  // The pictures fetched into the core's files (pictures.js), read by the core and
  // drawn off screen, so that the board's build at Timer1's tick only places them.
  async Prepare() {
    const fetcher = new TangramPictures(this.layout, this.options);
    const { names, addresses } = fetcher.Addresses();
    const kept = this.options.kept;
    const key = addresses.slice(1).join("\n");
    // The files of a form before, with the same addresses, are still in the core's.
    const again = kept?.key === key;
    // Until these are whole, nothing is kept.
    if (kept && !again)
      kept.key = null;
    const fetches = again ? Promise.resolve([]) : fetcher.FetchInto(this.core.FS, names, addresses, (read) => {
      this.read = read;
      this.ShowLoading();
      this.options.onProgress?.(read, this.layout.tileCount);
    });
    const fonts = document.fonts
      ? Promise.all([document.fonts.load(this.Font(false)), document.fonts.load(this.Font(true))]).catch(() => {})
      : Promise.resolve();
    TangramScreen.RefreshRate().then((rate) => { this.refreshRate = rate; });
    this.failures = again ? kept.failures.slice() : await fetches;
    if (!again || !this.taskCore.StimuliKept())
      this.taskCore.StimuliRead(this.failures);
    if (kept && !again)
      this.taskCore.KeepStimuli();
    this.pictures = again ? kept.pictures : TangramPictures.Canvases(this.taskCore, this.layout.tileCount);
    if (kept)
      Object.assign(kept, { key, failures: this.failures.slice(), pictures: this.pictures });
    await fonts;
    this.ready = true;
    this.ShowLoading();
  }

  // While the board waits for its pictures: what it waits for, and how far it is.
  ShowLoading() {
    if (!this.loading)
      return;
    this.loading.textContent = this.texts.loading + " " + (this.read ?? 0) + "/" + this.layout.tileCount;
    this.loading.hidden = this.built || this.ready || this.halted;
  }

  Font(bold) {
    return (bold ? "bold " : "") + this.layout.fontPixels + 'px "Tangram Sans"';
  }

  // Start-up: the black window, then the core's start (the name checked, the clock
  // started); the board follows once it is drawn and the pictures are read.
  FormCreate(prepared) {
    this.window = document.createElement("div");
    this.window.className = "tangram-form";
    this.window.id = "Form1";
    this.root.appendChild(this.window);
    document.addEventListener("keydown", this.onKeyDown, true);
    document.addEventListener("keyup", this.onKeyUp, true);
    this.window.addEventListener("pointerdown", this.onPointerDown);
    this.window.addEventListener("contextmenu", (event) => event.preventDefault());
    window.addEventListener("resize", this.onResize);
    this.MakePanel();
    if (this.options.prefix != null)
      this.taskCore.KeepPrefix(this.options.prefix);
    const args = this.Arguments();
    this.taskCore.FormCreate(args);
    args.delete();
    // The core's task clock reads performance.now(), as the page's own times do.
    this.times = { start: this.taskCore.ClockStart(), boardShown: null, presses: [] };
    if (this.halted)
      return;
    if (this.options.boardAtOnce) {
      this.taskCore.WindowDrawn();
      if (this.timerArmed)
        this.Timer1Timer();
      return;
    }
    // Drawn once the frame after the first has begun; the board also waits for the
    // pictures, read while the start screen showed.
    const drawn = new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    Promise.all([drawn, prepared]).then(() => {
      if (!this.halted)
        this.taskCore.WindowDrawn();
    });
  }

  // The program's arguments for the core (the program first); the caller deletes them.
  Arguments() {
    const args = new this.core.StringList();
    args.push_back("tangram-task");
    for (const argument of this.options.arguments ?? [])
      args.push_back(argument);
    return args;
  }

  // The code judged before the start screen's press: false once refused, after the box,
  // and the task ends as the box is closed.
  Judge() {
    const args = this.Arguments();
    const fine = this.taskCore.JudgeStart(args);
    args.delete();
    return fine;
  }

  MakePanel() {
    Object.assign(this, TangramControls.Make(this.layout, this.texts, this.Font(false), this.taskCore.CountColour()));
    this.bt_dalej.addEventListener("click", () => this.bt_dalejClick());
    this.window.appendChild(this.pn_main);
    // In place of a board too small to judge: the window must grow (or turn).
    this.tooSmall = TangramScreen.Line(this.window, "tangram-too-small", "too-small", this.texts.too_small);
    this.tooSmall.hidden = true;
    this.loading = TangramScreen.Line(this.window, "tangram-loading", "loading", "");
    this.ShowLoading();
  }

  // The panel fitted to the window by the core: scaled down whole where the window is
  // smaller, and not shown where it would be too small to judge; nothing of the
  // selection changes.
  PlacePanel() {
    if (!this.pn_main)
      return;
    const fit = this.taskCore.PlacePanel(window.innerWidth, window.innerHeight);
    this.panelAt = fit;
    this.pn_main.style.left = fit.x + "px";
    this.pn_main.style.top = fit.y + "px";
    this.pn_main.style.transform = fit.scale < 1 ? "scale(" + fit.scale + ")" : "";
    this.pn_main.classList.toggle("scaled", fit.scale < 1);
    if (!this.built)
      return;
    const shown = fit.legible;
    this.tooSmall.hidden = shown;
    this.pn_main.style.visibility = shown ? "visible" : "hidden";
    if (!shown && document.activeElement === this.bt_dalej)
      this.bt_dalej.blur();
    if (shown)
      this.options.onScale?.(fit.scale);
    if (shown && this.times.boardShown === null && !this.showing) {
      this.showing = true;
      requestAnimationFrame(() => {
        this.times.boardShown = performance.now();
        this.options.onBoardShown?.(this.times.boardShown);
      });
    }
  }

  // The host: what the core asks of the form.
  Monitor() {
    return TangramScreen.Monitor(this.refreshRate);
  }

  ArmTimer() {
    // At once, the board is built as soon as the core's call returns.
    if (this.options.boardAtOnce) {
      this.timerArmed = true;
      return;
    }
    setTimeout(() => this.Timer1Timer(), this.layout.timerMs);
  }

  ShowError(message) {
    this.options.onError?.(message);
    const { shade, ok } = TangramScreen.Box(this.texts.box_title, message, this.texts.box_button);
    const close = () => {
      shade.remove();
      this.boxes.splice(this.boxes.indexOf(close), 1);
      if (this.boxes.length === 0 && this.halted)
        this.End();
      else if (this.bt_dalej && !this.bt_dalej.disabled)
        this.bt_dalej.focus();
    };
    ok.addEventListener("click", close);
    this.boxes.push(close);
    (this.window ?? this.root).appendChild(shade);
    ok.focus();
  }

  // The process would end here; the page ends the task once any box is closed.
  Halt() {
    if (this.boxes.length === 0)
      this.End();
  }

  // A reason the page found why the task cannot run: told by the core, which ends it.
  Refuse(message) {
    this.taskCore.Refuse(message);
  }

  End() {
    if (this.finished)
      return;
    this.finished = true;
    document.removeEventListener("keydown", this.onKeyDown, true);
    document.removeEventListener("keyup", this.onKeyUp, true);
    window.removeEventListener("resize", this.onResize);
    if (this.window)
      this.window.remove();
    const fields = this.savedName ? this.taskCore.RecordFields() : null;
    const clock = { start: this.taskCore.ClockStart(), boardShown: this.times?.boardShown ?? null,
                    stop: this.savedName ? this.taskCore.ClockStop() : null };
    // Halt comes from inside the core's own calls: the form goes once they return.
    setTimeout(() => this.taskCore.delete(), 0);
    this.end(this.savedName ? { saved: this.savedName, record: this.record, fields, clock } : { left: true, clock });
  }

  // Timer1's tick: the board built by the core, then drawn; a picture that stops the
  // build leaves the board hidden, as on the desktop.
  Timer1Timer() {
    if (this.halted)
      return;
    const built = this.taskCore.Timer1Timer();
    if (built === null)
      return;
    this.frames = [];
    for (const { kind, n, name, bounds, outline } of built) {
      if (kind === this.core.ItemKind.Tile) {
        const tile = TangramControls.Place(this.pictures[n] ?? document.createElement("canvas"), bounds, "tile", name,
                                this.pn_main);
        if (!this.pictures[n])
          tile.width = tile.height = 0;
      } else {
        const frame = TangramControls.Place(document.createElement("div"), bounds, "frame", name, this.pn_main);
        frame.style.borderWidth = outline + "px";
        frame.style.borderColor = this.taskCore.Outline(n);
        this.frames[n] = frame;
      }
    }
    this.pn_main.appendChild(this.bt_dalej);
    this.built = true;
    this.ShowLoading();
    this.PlacePanel();
  }

  FormMouseDown(event) {
    // Any button presses, as on the desktop; nothing reaches the board while a box
    // shows (nor, the core says, while the record is being saved).
    if (this.boxes.length || event.target === this.bt_dalej)
      return;
    event.preventDefault();
    const at = performance.now();
    const answer = this.taskCore.FormMouseDown(Math.floor(event.clientX), Math.floor(event.clientY));
    if (answer.result === this.core.PressResult.Pressed) {
      this.RecordMouseDown(answer, at);
      // The frame that shows the new colour begins at the next animation frame.
      requestAnimationFrame(() => this.times.presses.push(performance.now() - event.timeStamp));
    }
  }

  RecordMouseDown(answer, at) {
    const picture = answer.picture;
    if (answer.toggled)
      this.frames[picture].style.borderColor = answer.outline;
    this.lb_sel.textContent = answer.countText;
    this.lb_sel.style.color = answer.countColour;
    // A disabled button keeps no focus, as on the desktop: Enter must not reach it later.
    if (!answer.confirmable && document.activeElement === this.bt_dalej)
      this.bt_dalej.blur();
    this.bt_dalej.disabled = !answer.confirmable;
    this.options.onPress?.({ picture, selected: answer.selected, at });
  }

  FormKeyDown(event) {
    this.escapeDown = event.type === "keydown" && event.key === "Escape";
    if (this.boxes.length) {
      // The box takes the keys, as a modal box does; Escape and Enter close it.
      if (event.key === "Escape" || event.key === "Enter") {
        event.preventDefault();
        this.boxes[this.boxes.length - 1]();
      }
      return;
    }
    // No key reaches the button or the browser itself: the core says what it does.
    event.preventDefault();
    const button = this.bt_dalej;
    const enabled = Boolean(button) && !button.disabled && this.panelShown;
    const action = this.taskCore.FormKeyDown(event.key, document.activeElement === button, enabled);
    if (action === this.core.KeyAction.FocusButton)
      button.focus();
    else if (action === this.core.KeyAction.PressButton)
      this.bt_dalejClick();
  }

  async bt_dalejClick() {
    if (this.saving || this.halted || this.bt_dalej.disabled)
      return;
    const bytes = new Uint8Array(this.taskCore.MakeRecord());
    this.record = bytes;
    let outcome;
    try {
      outcome = await this.options.save((k) => this.taskCore.FileName(k), bytes, (names) => this.taskCore.NextRecordNumber(names),
                                        (names, record) => this.taskCore.LoneLogAside(names, record));
    } catch (error) {
      outcome = { status: this.core.NewFileStatus.Failed, name: this.taskCore.FileName(1), reason: String(error.message || error) };
    }
    if (this.finished)
      return;
    if (outcome.status === this.core.NewFileStatus.Written)
      this.savedName = outcome.name;
    this.taskCore.Saved(outcome.status, outcome.name, outcome.reason ?? "");
  }
}

if (typeof module !== "undefined")
  module.exports = { TangramForm };
