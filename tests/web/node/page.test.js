// The whole page (index.js over the form) at its addresses, in tabs of one stand-in
// browser: the code judged before the start screen, what the setup and start screens
// say, sessions run through to their download's name.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { Browser, Folder, ELEVEN, Until } = require("./harness.js");

const Shown = (window, id) => window.document.getElementById(id)?.textContent ?? null;
const Box = (window) => window.document.querySelector(".tangram-box p")?.textContent ?? null;

// A session in a new tab of browser at the address: started, eleven frames, "DALEJ >>";
// the name the end screen gives.
async function Session(browser, query = "file=P01") {
  const { window } = browser.Tab(query);
  await Until("the start screen", () => Shown(window, "start"));
  const storage = Shown(window, "storage");
  window.document.getElementById("screen").dispatchEvent(
    new window.MouseEvent("pointerdown", { button: 0, bubbles: true }));
  const page = window.run("TangramPage");
  await Until("the board", () => page.form?.built && page.form.panelShown);
  const form = page.form;
  for (const n of ELEVEN) {
    const column = Math.floor((n - 1) / 5), row = (n - 1) % 5;
    const x = form.panelAt.x + (20 + column * 110 + Math.floor(column / 2) * 30 + 50) * form.panelAt.scale;
    const y = form.panelAt.y + (70 + row * 110 + 50) * form.panelAt.scale;
    form.window.dispatchEvent(new window.MouseEvent("pointerdown", { clientX: x, clientY: y, button: 0, bubbles: true }));
  }
  window.document.getElementById("bt_dalej").click();
  await Until("the end screen", () => Shown(window, "saved"));
  const name = Shown(window, "saved").replace("The record is offered as a download named ", "").replace(/\.$/, "");
  assert.deepEqual([...window.downloads], [name]);
  return { name, storage };
}

test("each session in a new tab of one browser is numbered on per code", async () => {
  const browser = new Browser();
  const names = [];
  for (const query of ["file=P01", "file=P01", "file=Q02", "file=x&file=P01"])
    names.push((await Session(browser, query)).name);
  assert.deepEqual(names, ["P01_001.txt", "P01_002.txt", "Q02_001.txt", "P01_003.txt"]);
});

test("tabs confirming at once take numbers one after another", async () => {
  const browser = new Browser();
  const names = (await Promise.all([1, 2, 3].map(() => Session(browser)))).map((session) => session.name);
  assert.deepEqual(names.sort(), ["P01_001.txt", "P01_002.txt", "P01_003.txt"]);
});

for (const fail of ["QuotaExceededError", "SecurityError"]) {
  test(`with storage refused (${fail}) the setup and start screens say so and the names differ`, async () => {
    const browser = new Browser({ storage: fail });
    const { window } = browser.Tab("setup");
    await Until("the setup screen", () => Shown(window, "storage"));
    assert.match(Shown(window, "storage"), /^The records cannot be numbered per code here: this browser/);
    const sessions = [await Session(browser), await Session(browser), ...await Promise.all([Session(browser), Session(browser)])];
    for (const { storage } of sessions)
      assert.match(storage, /^The records cannot be numbered per code here: this browser/);
    const names = sessions.map((session) => session.name);
    assert.equal(new Set(names).size, 4, names.join(" "));
  });
}

test("where the numbers are kept, neither screen speaks of storage", async () => {
  const browser = new Browser();
  const { window } = browser.Tab("setup");
  await Until("the setup screen", () => Shown(window, "where"));
  assert.equal(window.document.getElementById("storage").hidden, true);
  const start = browser.Tab("file=P01").window;
  await Until("the start screen", () => Shown(start, "start"));
  assert.equal(Shown(start, "storage"), null);
  assert.equal(start.document.getElementById("screen").textContent,
               "Naci\u015bnij w dowolnym miejscu, aby rozpocz\u0105\u0107.");
});

// An address refused before the start screen | the box's words.
const REFUSED = [
  ["FILE=P01", "The address gives the code as FILE=, which the page does not read: the code goes after file= in "
   + "small letters, for example index.html?file=P01. Open the page again with it."],
  ["file=", "The address gives no participant's code after file=, so the records would be named _001.txt. Open the "
   + "page again with the code, for example index.html?file=P01."],
  ["file=P01&file=", "The address gives no participant's code after file=, so the records would be named _001.txt. "
   + "Open the page again with the code, for example index.html?file=P01."],
];

for (const [query, says] of REFUSED) {
  test(`index.html?${query} is refused in a box before the start screen`, async () => {
    const { window } = new Browser().Tab(query);
    await Until("the box", () => Box(window));
    assert.equal(Box(window), says);
    assert.equal(Shown(window, "start"), null);
    window.document.querySelector(".tangram-box button").click();
    await Until("the end screen", () => Shown(window, "left"));
    assert.equal(Shown(window, "left"), "The task ended without a record.");
  });
}

test("a right or middle press on the start screen starts nothing", async () => {
  const { window } = new Browser().Tab("file=P01");
  await Until("the start screen", () => Shown(window, "start"));
  for (const button of [2, 1])
    window.document.getElementById("screen").dispatchEvent(new window.MouseEvent("pointerdown", { button, bubbles: true }));
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.notEqual(Shown(window, "start"), null);
  assert.equal(window.document.getElementById("Form1"), null);
});

// A study folder kept by the setup address, in the browser's database, with the
// browser's answer to whether the page may still write there.
function KeptFolder(browser, permission, files = {}) {
  const folder = new Folder("study", files);
  folder.queryPermission = async () => permission;
  browser.database.databases.set("tangram-task", new Map([["folders", new Map([["study", folder]])]]));
  return folder;
}

test("records go into the kept study folder, numbered as on the desktop, from any tab", async () => {
  const browser = new Browser();
  const folder = KeptFolder(browser, "granted", { "P01_001.txt": "an earlier session" });
  const { window } = browser.Tab("file=P01");
  await Until("the start screen", () => Shown(window, "start"));
  window.document.getElementById("screen").dispatchEvent(new window.MouseEvent("pointerdown", { button: 0, bubbles: true }));
  const page = window.run("TangramPage");
  await Until("the board", () => page.form?.built && page.form.panelShown);
  for (const n of ELEVEN) {
    const column = Math.floor((n - 1) / 5), row = (n - 1) % 5;
    const x = page.form.panelAt.x + 20 + column * 110 + Math.floor(column / 2) * 30 + 50;
    const y = page.form.panelAt.y + 70 + row * 110 + 50;
    page.form.window.dispatchEvent(new window.MouseEvent("pointerdown", { clientX: x, clientY: y, button: 0, bubbles: true }));
  }
  window.document.getElementById("bt_dalej").click();
  await Until("the end screen", () => Shown(window, "saved"));
  assert.equal(Shown(window, "saved"), "The record is saved: P01_002.txt");
  assert.deepEqual([...folder.files.keys()].sort(), ["P01_001.txt", "P01_002.txt"]);
  assert.match(folder.Text("P01_002.txt"), /^date {10}:\t/);
  assert.deepEqual([...window.downloads], []);
});

test("a kept folder the browser asks about again is told in a box before the start screen", async () => {
  const browser = new Browser();
  KeptFolder(browser, "prompt");
  const { window } = browser.Tab("file=P01");
  await Until("the box", () => Box(window));
  assert.equal(Box(window), "The records go into the study folder \u201cstudy\u201d, but the browser asks again whether "
    + "the page may write there. Open index.html?setup, press \u201cUse the folder \u201cstudy\u201d again\u201d, then "
    + "open this address again.");
  assert.equal(Shown(window, "start"), null);
});

test("a code under file= is read though the address also has FILE=", async () => {
  const browser = new Browser();
  assert.equal((await Session(browser, "FILE=x&file=P05")).name, "P05_001.txt");
});
