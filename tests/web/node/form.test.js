// The page's form (Unit1.js and its parts) in a window without a browser: the panel's
// controls as the desktop form places them, the fit to the window and its resizes, and
// the presses and keys routed through the core, from the table every front end plays.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Core, PageWindow, Resize, ELEVEN, Until } = require("./harness.js");

const GREEN = "rgb(0, 128, 0)";
const SILVER = "rgb(192, 192, 192)";
const RED = "rgb(255, 0, 0)";
const PANEL = { width: 753, height: 705 };

// A session's form in a window of that size, its board built and shown.
async function Session({ width = 1920, height = 1080, code = "P01", save, endOnError = false } = {}) {
  const window = PageWindow({ width, height });
  const core = await Core();
  const saved = [];
  const TangramForm = window.run("TangramForm");
  const form = new TangramForm(core, window.document.body, {
    arguments: ["file=" + code], refuseMissing: true, endOnError,
    save: save ?? (async (fileName, bytes) => {
      saved.push({ name: fileName(1), bytes });
      return { status: core.NewFileStatus.Written, name: fileName(1) };
    }),
  });
  const prepared = form.Prepare();
  form.FormCreate(prepared);
  await Until("the board", () => form.built && form.panelShown);
  const session = {
    window, form, saved,
    element: (id) => window.document.getElementById(id),
    // The window point showing a point of the designed panel.
    at: (x, y) => [form.panelAt.x + x * form.panelAt.scale, form.panelAt.y + y * form.panelAt.scale],
    press(x, y, button = 0) {
      const event = new window.MouseEvent("pointerdown", { clientX: x, clientY: y, button, bubbles: true,
                                                           cancelable: true });
      form.window.dispatchEvent(event);
    },
    frame(n) {
      const column = Math.floor((n - 1) / 5), row = (n - 1) % 5;
      return session.at(20 + column * 110 + Math.floor(column / 2) * 30 + 50, 70 + row * 110 + 50);
    },
    pressFrame: (n, button = 0) => session.press(...session.frame(n), button),
    outline: (n) => session.element("Frame" + n)?.style.borderColor ?? form.frames[n].style.borderColor,
    key(key) {
      const target = window.document.activeElement ?? window.document.body;
      for (const type of ["keydown", "keyup"])
        target.dispatchEvent(new window.KeyboardEvent(type, { key, bubbles: true, cancelable: true }));
    },
    resize(width, height) {
      Resize(window, width, height);
      window.dispatchEvent(new window.Event("resize"));
    },
    finished: () => form.finished === true,
  };
  return session;
}

test("the panel's controls stand where the desktop form has them, the prompt ending beside the count", async () => {
  const { element } = await Session();
  const box = (id) => {
    const style = element(id).style;
    return [style.left, style.top, style.width, style.height].map((v) => Number(v.replace("px", "")));
  };
  const LABELS = [
    ["Label1", [16, 24, 225, 28], "\u0141atwe", "center", "bold"],
    ["Label2", [264, 24, 225, 28], "\u015arednie", "center", "bold"],
    ["Label3", [512, 24, 225, 28], "Trudne", "center", "bold"],
    // Right-aligned: its last word stands next to the count.
    ["Label4", [88, 656, 345, 28], "Zaznacz 11 engram\u00f3w.   Zaznaczy\u0142es:", "right", "normal"],
    ["lb_sel", [440, 656, 33, 28], "0 ", "center", "bold"],
  ];
  for (const [id, bounds, text, align, weight] of LABELS) {
    assert.deepEqual(box(id), bounds, id);
    assert.equal(element(id).textContent, text, id);
    assert.equal(element(id).style.textAlign, align, id);
    assert.equal(element(id).style.fontWeight, weight, id);
  }
  assert.deepEqual(box("bt_dalej"), [592, 656, 105, 33]);
  assert.equal(element("bt_dalej").textContent, "DALEJ >>");
  assert.equal(element("bt_dalej").disabled, true);
  for (const [i, left] of [8, 256, 504].entries())
    assert.deepEqual(box("Shape" + (i + 1)), [left, 16, 241, 625]);
  assert.equal(element("lb_sel").style.color, RED);
});

// A window's size | the panel's scale and whether it shows.
const FITS = [
  [[1920, 1080], 1, true],
  [[753, 705], 1, true],
  [[1094, 560], 560 / 705, true],
  [[600, 1000], 600 / 753, true],
  [[377, 353], 377 / 753, true],
  [[376, 900], null, false],
  [[800, 352], null, false],
];

test("the panel fits the window on every resize: scaled down whole and centred, hidden while too small", async () => {
  const session = await Session();
  const { form, element } = session;
  session.pressFrame(1);
  for (const [[width, height], scale, shown] of FITS) {
    session.resize(width, height);
    assert.equal(!element("too-small").hidden, !shown, `${width}x${height}`);
    assert.equal(element("pn_main").style.visibility, shown ? "visible" : "hidden", `${width}x${height}`);
    if (!shown)
      continue;
    assert.ok(Math.abs(form.panelAt.scale - scale) < 1e-9, `${width}x${height}: ${form.panelAt.scale}`);
    assert.equal(element("pn_main").style.transform, scale < 1 ? `scale(${form.panelAt.scale})` : "");
    assert.ok(Math.abs(form.panelAt.x * 2 + PANEL.width * scale - width) <= 2, `${width}x${height} centred across`);
    assert.ok(Math.abs(form.panelAt.y * 2 + PANEL.height * scale - height) <= 2, `${width}x${height} centred down`);
    assert.equal(Number(element("pn_main").style.left.replace("px", "")), form.panelAt.x);
    // Presses land where the frames now show; the selection is kept through it all.
    assert.equal(session.outline(1), GREEN, `${width}x${height}`);
    session.pressFrame(30);
    assert.equal(session.outline(30), GREEN, `${width}x${height}: a press where frame 30 shows`);
    session.pressFrame(30);
    assert.equal(session.outline(30), SILVER);
  }
  // Too small, presses reach nothing.
  session.resize(300, 300);
  session.pressFrame(30);
  session.resize(1920, 1080);
  assert.equal(session.outline(30), SILVER);
});

test("the count and the button follow the selection; the eleventh enables it, the twelfth not", async () => {
  const session = await Session();
  const { element } = session;
  for (const [i, n] of [...ELEVEN, 22].entries()) {
    session.pressFrame(n);
    const count = i + 1;
    assert.equal(session.outline(n), GREEN);
    assert.equal(element("lb_sel").textContent.trim(), String(count));
    assert.equal(element("lb_sel").style.color, count === 11 ? GREEN : RED, String(count));
    assert.equal(element("bt_dalej").disabled, count !== 11, String(count));
  }
  session.pressFrame(22);
  assert.equal(session.outline(22), SILVER);
  element("bt_dalej").click();
  await Until("the record", () => session.finished());
  assert.equal(session.saved.length, 1);
  const record = new TextDecoder().decode(session.saved[0].bytes);
  assert.match(record, /\r\nlatwe *:\t *7\r\nsrednie *:\t *3\r\ntrudne *:\t *1\r\n/);
});

// The table of presses and keys every front end answers alike (tests/input_cases.txt).
const KEYS = { Escape: "Escape", Tab: "Tab", Enter: "Enter", KeypadEnter: "Enter", Space: " ", Letter: "a" };
const BUTTONS = { left: 0, middle: 1, right: 2, double: 0 };

function InputCases() {
  const table = fs.readFileSync(path.resolve(__dirname, "../../input_cases.txt"), "utf8");
  return table.split("\n").filter((line) => line.trim() && !line.startsWith("#")).map((line) => {
    const [name, steps, outcome] = line.split("|").map((part) => part.trim());
    return { name, outcome, steps: steps.split(/\s+/).map((word) => {
      if (word in KEYS)
        return { kind: "key", key: KEYS[word] };
      if (word === "corner")
        return { kind: "corner" };
      const [button, n] = word.includes(":") ? word.split(":") : ["left", word];
      return { kind: "press", button, n: Number(n) };
    }) };
  });
}

for (const { name, steps, outcome } of InputCases()) {
  test(`presses and keys as on the desktop: ${name}`, async () => {
    const session = await Session();
    const selected = new Set();
    for (const step of steps) {
      if (step.kind === "key")
        session.key(step.key);
      else if (step.kind === "corner")
        session.press(10, 10);
      else {
        for (let i = 0; i < (step.button === "double" ? 2 : 1); i++) {
          session.pressFrame(step.n, BUTTONS[step.button]);
          if (selected.has(step.n))
            selected.delete(step.n);
          else
            selected.add(step.n);
        }
        assert.equal(session.outline(step.n), selected.has(step.n) ? GREEN : SILVER, `frame ${step.n}`);
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
    if (outcome === "save") {
      await Until("the record", () => session.finished());
      const end = await session.form.ended;
      assert.equal(end.saved, "P01_001.txt");
      const groups = [0, 1, 2].map((g) => [...selected].filter((n) => n > g * 10 && n <= g * 10 + 10).length);
      assert.deepEqual([end.fields.latwe, end.fields.srednie, end.fields.trudne], groups.map(String));
    } else if (outcome === "leave") {
      await Until("the end", () => session.finished());
      assert.equal((await session.form.ended).left, true);
      assert.equal(session.saved.length, 0);
    } else {
      assert.equal(session.finished(), false, "the task ended");
      assert.equal(session.saved.length, 0);
      const unused = Math.max(...[...Array(30).keys()].map((i) => i + 1).filter((n) =>
        !steps.some((step) => step.n === n)));
      session.pressFrame(unused);
      assert.equal(session.outline(unused), GREEN, "the board no longer answers");
    }
  });
}

test("no key reaches the browser, and none after the task has ended", async () => {
  const session = await Session();
  const { window } = session;
  for (const key of ["Tab", "Enter", " ", "a", "F5"]) {
    const event = new window.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    window.document.body.dispatchEvent(event);
    assert.equal(event.defaultPrevented, true, key);
  }
  session.key("Escape");
  await Until("the end", () => session.finished());
  const after = new window.KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
  window.document.body.dispatchEvent(after);
  assert.equal(after.defaultPrevented, false);
  assert.equal(window.document.getElementById("Form1"), null);
});

test("while the record is being saved, presses and keys change nothing; a failed save leaves the board", async () => {
  let answer;
  const session = await Session({ save: () => new Promise((resolve) => { answer = resolve; }) });
  const { element } = session;
  for (const n of ELEVEN)
    session.pressFrame(n);
  element("bt_dalej").click();
  await Until("the save", () => answer);
  session.pressFrame(30);
  session.key("Escape");
  assert.equal(session.outline(30), SILVER);
  assert.equal(session.finished(), false);
  answer({ status: (await Core()).NewFileStatus.Failed, name: "P01_001.txt", reason: "the disk is full" });
  await Until("the box", () => session.window.document.querySelector(".tangram-box p"));
  assert.match(session.window.document.querySelector(".tangram-box p").textContent, /the disk is full/);
  session.key("Enter");
  assert.equal(session.window.document.querySelector(".tangram-box"), null);
  assert.equal(session.finished(), false);
  assert.equal(session.outline(21), GREEN);
  assert.equal(element("bt_dalej").disabled, false);
});

// The form follows the core's phase: saving while the save is unanswered, the board
// again after a failed one, or, inside a longer session, the end once its box is closed.
for (const endOnError of [false, true]) {
  test(`a failed save's box ${endOnError ? "ends the task once closed" : "gives the board back"}`, async () => {
    const core = await Core();
    let answer;
    const session = await Session({ endOnError, save: () => new Promise((resolve) => { answer = resolve; }) });
    const { form } = session;
    assert.equal(form.Phase(), core.FlowPhase.Board);
    for (const n of ELEVEN)
      session.pressFrame(n);
    session.element("bt_dalej").click();
    await Until("the save", () => answer);
    assert.equal(form.Phase(), core.FlowPhase.Saving);
    assert.equal(form.saving, true);
    answer({ status: core.NewFileStatus.Failed, name: "P01_001.txt", reason: "the disk is full" });
    await Until("the box", () => session.window.document.querySelector(".tangram-box"));
    assert.equal(form.halted, endOnError);
    assert.equal(session.finished(), false);
    session.key("Enter");
    assert.equal(session.finished(), endOnError);
    if (endOnError)
      assert.deepEqual(Object.keys(await form.ended), ["left", "clock"]);
    else
      assert.equal(form.Phase(), core.FlowPhase.Board);
  });
}

test("an Escape whose press the browser kept (WebKit leaving full screen) leaves at its release", async () => {
  const session = await Session();
  session.window.document.body.dispatchEvent(new session.window.KeyboardEvent("keyup", { key: "Escape", bubbles: true }));
  await Until("the end", () => session.finished());
  assert.equal((await session.form.ended).left, true);
});
