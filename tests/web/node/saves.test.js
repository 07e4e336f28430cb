// Where the page's records go: the downloads' numbers per code in a browser, shared by
// its tabs, and the study folder's save, step by step, over stand-in file handles.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { Browser, Folder, CoreForm, DomError } = require("./harness.js");

// What the page's realm answers, as this one's plain values.
const Plain = (value) => JSON.parse(JSON.stringify(value));

const Names = async (tab, codes) => {
  const names = [];
  for (const code of codes) {
    const form = await CoreForm(code);
    names.push(form.fileName(await tab.saves.DownloadNumber(form.fileName(1))));
    form.delete();
  }
  return names;
};

test("downloads are numbered per code across the browser's tabs, one after another", async () => {
  const browser = new Browser();
  const [one, two, three] = [browser.Tab(), browser.Tab(), browser.Tab()];
  assert.deepEqual(await Names(one, ["P01", "P01"]), ["P01_001.txt", "P01_002.txt"]);
  // A new tab or window for each session, as a lab opens them.
  assert.deepEqual(await Names(two, ["P01", "Q02"]), ["P01_003.txt", "Q02_001.txt"]);
  assert.deepEqual(await Names(three, ["Q02", "P01"]), ["Q02_002.txt", "P01_004.txt"]);
  assert.equal(await one.saves.StorageProblem(), null);
});

test("two tabs confirming at the same moment take two numbers, under a lock every tab shares", async () => {
  const browser = new Browser();
  const tabs = Array.from({ length: 4 }, () => browser.Tab());
  const numbers = await Promise.all(tabs.map((tab) => tab.saves.DownloadNumber("P01_001.txt")));
  assert.deepEqual(numbers.sort(), [1, 2, 3, 4]);
  assert.deepEqual(browser.locks.held, Array(4).fill("tangram-task-download-numbers"));
});

test("numbers an earlier page kept in localStorage are counted from; others start again", async () => {
  for (const [kept, next] of [["{\"P01_001.txt\": 7}", 8], ["{\"P01_001.txt\": -3}", 1], ["{\"P01_001.txt\": 1.5}", 1],
                              ["[1, 2]", 1], ["null", 1], ["not JSON", 1]]) {
    const browser = new Browser();
    browser.storage.items.set("tangram-task.download-numbers", kept);
    assert.equal(await browser.Tab().saves.DownloadNumber("P01_001.txt"), next, `after ${kept}`);
  }
});

test("a tab whose localStorage still shows an older number takes the next after the database's", async () => {
  const browser = new Browser();
  const tab = browser.Tab();
  for (let i = 0; i < 4; i++)
    await tab.saves.DownloadNumber("P01_001.txt");
  // As Chromium shows another process's tab a write only some time later.
  browser.storage.items.set("tangram-task.download-numbers", "{\"P01_001.txt\": 2}");
  assert.equal(await browser.Tab().saves.DownloadNumber("P01_001.txt"), 5);
});

// Storage that cannot keep the numbers: every session under one code, in one tab or
// many at once, still gets a name of its own, and the screens are told why.
for (const [fail, says] of [["QuotaExceededError", "this browser's storage for the page is full"],
                            ["SecurityError", "this browser does not let the page keep anything"]]) {
  test(`with storage refused (${fail}) no two sessions share a name, and the reason is given`, async () => {
    for (const locks of [true, false]) {
      const browser = new Browser({ storage: fail, locks });
      const one = browser.Tab();
      const tabs = [one, browser.Tab(), browser.Tab()];
      const problem = await one.saves.StorageProblem();
      assert.ok(problem?.startsWith(says), problem);
      assert.match(one.window.run("TangramSaves").UnkeptWords(problem), /^The records cannot be numbered per code here: /);
      const names = [...await Names(one, ["P01", "P01", "P01"]),
                     ...(await Promise.all(tabs.map((tab) => Names(tab, ["P01"])))).flat()];
      assert.equal(new Set(names).size, names.length, names.join(" "));
      for (const name of names)
        assert.match(name, /^P01_\d{16}\.txt$/);
      if (!locks)
        continue;
      // Nothing was kept that a later session would take for its own number.
      assert.equal(browser.storage.items.size, 0);
      assert.deepEqual(browser.database.Kept(), []);
    }
  });
}

test("a storage that fills up is found before a session, though the numbers read back", async () => {
  const browser = new Browser();
  const tab = browser.Tab();
  assert.equal(await tab.saves.DownloadNumber("P01_001.txt"), 1);
  browser.database.fail = "QuotaExceededError";
  assert.match(await tab.saves.StorageProblem(), /full/);
  assert.ok(await tab.saves.DownloadNumber("P01_001.txt") > 1e15);
});

// The study folder: what it holds already | the name the record takes, as the desktop
// programs number a folder's records.
// A log left without its record under the number taken goes aside first, never replaced.
const FOLDER_NUMBERS = [
  [{}, "P01_001.txt"],
  [{ "P01_001.txt": "r", "P01_003.txt": "r" }, "P01_002.txt"],
  [{ "P01_001.presses.csv": "a log left without its record" }, "P01_001.txt",
   { "P01_001.presses.csv": "P01_001.presses-without-record.csv" }],
  [{ "P01_001.txt": "r", "P01_002.presses.csv": "l", "P01_002.presses-without-record.csv": "earlier", "P01_003.txt": "r" },
   "P01_002.txt", { "P01_002.presses.csv": "P01_002.presses-without-record-2.csv" }],
  [{ "Q01_001.txt": "r", "P01_001.txt.bak": "r" }, "P01_001.txt"],
];

const Record = (text) => new TextEncoder().encode(text);

test("a record in the folder takes the number the desktop gives, whole, and nothing else changes", async () => {
  const form = await CoreForm("P01");
  for (const [held, name, aside = {}] of FOLDER_NUMBERS) {
    const folder = new Folder("study", held);
    const steps = [];
    const saves = new (new Browser().Tab().window.run("TangramSaves"))({ status: form.status, step: (at) => {
      steps.push(at);
      // Until it is named, no record name holds any of it.
      if (at !== "named")
        assert.deepEqual([...folder.files.keys()].filter((file) => !(file in held) && !file.endsWith(".tmp")
                                                                 && !Object.values(aside).includes(file)), []);
    } });
    const outcome = await saves.SaveInFolder(folder, form.fileName, Record("the record"), form.nextNumber, form.loneLogAside);
    assert.deepEqual(Plain({ ...outcome, status: undefined }), { name });
    assert.equal(outcome.status, form.status.Written);
    const moved = Object.keys(aside).length ? ["log set aside"] : [];
    assert.deepEqual(steps, ["created", "written", "closed", ...moved, "named"]);
    const after = Object.keys(held).map((file) => aside[file] ?? file);
    assert.deepEqual([...folder.files.keys()].sort(), [...after, name].sort());
    assert.equal(folder.Text(name), "the record");
    for (const [file, text] of Object.entries(held))
      assert.equal(folder.Text(aside[file] ?? file), text);
  }
  form.delete();
});

test("a name taken between the listing and the move, or a folder of that name, is passed over", async () => {
  const form = await CoreForm("P01");
  const folder = new Folder("study", { "P01_001.txt": "r" });
  folder.folders.add("P01_002.txt");
  const saves = new (new Browser().Tab().window.run("TangramSaves"))({ status: form.status, step: (at) => {
    if (at === "closed")
      folder.files.set("P01_003.txt", Record("another program's"));
  } });
  // The listing comes after the write aside: P01_003.txt is seen; one made later is not.
  const listed = folder.keys.bind(folder);
  folder.keys = async function* () {
    yield* listed();
    folder.files.set("P01_004.txt", Record("came after the listing"));
  };
  const outcome = await saves.SaveInFolder(folder, form.fileName, Record("mine"), form.nextNumber);
  assert.deepEqual(Plain({ ...outcome, status: undefined }), { name: "P01_005.txt" });
  assert.equal(outcome.status, form.status.Written);
  assert.equal(folder.Text("P01_004.txt"), "came after the listing");
  assert.equal(folder.Text("P01_005.txt"), "mine");
  form.delete();
});

test("two tabs saving into the study folder at once keep both records, under the browser-wide lock", async () => {
  const form = await CoreForm("P01");
  const browser = new Browser();
  const folder = new Folder("study", { "P01_001.txt": "an earlier session" });
  const tabs = [browser.Tab(), browser.Tab(), browser.Tab()];
  const outcomes = await Promise.all(tabs.map((tab, i) =>
    tab.saves.SaveInFolder(folder, form.fileName, Record("session " + i), form.nextNumber)));
  assert.deepEqual(outcomes.map((outcome) => outcome.name).sort(), ["P01_002.txt", "P01_003.txt", "P01_004.txt"]);
  assert.deepEqual([...folder.files.keys()].sort(), ["P01_001.txt", "P01_002.txt", "P01_003.txt", "P01_004.txt"]);
  assert.deepEqual(outcomes.map((outcome) => folder.Text(outcome.name)), ["session 0", "session 1", "session 2"]);
  assert.equal(folder.Text("P01_001.txt"), "an earlier session");
  assert.ok(browser.locks.held.every((name) => name === "tangram-task-folder-save"), browser.locks.held.join());
  form.delete();
});

// A save that fails at any step says why, names no record, and leaves nothing behind.
const FAILURES = [
  ["getFileHandle", DomError("NotFoundError", "the folder was removed")],
  ["createWritable", DomError("NoModificationAllowedError", "the folder is read-only")],
  ["write", DomError("QuotaExceededError", "the disk is full")],
  ["close", DomError("InvalidStateError", "the write was cut off")],
  ["keys", DomError("NotFoundError", "the folder was removed")],
  ["move", DomError("InvalidModificationError", "the name could not be given")],
];

test("a failed save into the folder is told, with nothing left in the folder", async () => {
  const form = await CoreForm("P01");
  for (const [operation, error] of FAILURES) {
    const folder = new Folder("study", { "P01_001.txt": "r" });
    folder.refuse[operation] = error;
    const saves = new (new Browser().Tab().window.run("TangramSaves"))({ status: form.status });
    // A refused removal must not hide the reason either.
    const outcome = await saves.SaveInFolder(folder, form.fileName, Record("mine"), form.nextNumber);
    assert.equal(outcome.status, form.status.Failed, operation);
    assert.equal(outcome.reason, error.message, operation);
    assert.match(outcome.name, /^P01_00\d\.txt$/);
    if (operation !== "removeEntry")
      assert.deepEqual([...folder.files.keys()], ["P01_001.txt"], operation);
  }
  form.delete();
});

test("the temporary file falls back to a name without the dot where the browser refuses one", async () => {
  const form = await CoreForm("P01");
  const folder = new Folder();
  const made = [];
  const open = folder.getFileHandle.bind(folder);
  folder.getFileHandle = async (name, options) => {
    if (options?.create)
      made.push(name);
    if (options?.create && name.startsWith("."))
      throw new TypeError("Name is not allowed.");
    return open(name, options);
  };
  const saves = new (new Browser().Tab().window.run("TangramSaves"))({ status: form.status });
  const outcome = await saves.SaveInFolder(folder, form.fileName, Record("mine"), form.nextNumber);
  assert.deepEqual(Plain({ ...outcome, status: undefined }), { name: "P01_001.txt" });
  assert.equal(outcome.status, form.status.Written);
  assert.equal(made.length, 2);
  assert.match(made[0], /^\.tangram-save-[0-9a-f]{16}\.tmp$/);
  assert.equal(made[1], made[0].slice(1));
  assert.deepEqual([...folder.files.keys()], ["P01_001.txt"]);
  form.delete();
});

test("a step the page is left at leaves only the temporary file, never part of a record", async () => {
  const form = await CoreForm("P01");
  for (const step of ["created", "written", "closed"]) {
    const folder = new Folder();
    const saves = new (new Browser().Tab().window.run("TangramSaves"))({ status: form.status, step: (at) => {
      if (at === step)
        throw new Error("left at " + at);
    } });
    const outcome = await saves.SaveInFolder(folder, form.fileName, Record("mine"), form.nextNumber);
    assert.equal(outcome.status, form.status.Failed);
    assert.deepEqual([...folder.files.keys()], [], step);
  }
  form.delete();
});

test("tabs that keep nothing but share the lock never take one clock number, whatever the random digits", async () => {
  const browser = new Browser({ storage: "SecurityError" });
  const TangramSaves = browser.Tab().window.run("TangramSaves");
  const refused = () => { throw Object.assign(new Error("denied"), { name: "SecurityError" }); };
  const tabs = Array.from({ length: 5 }, () => new TangramSaves({
    locks: browser.locks, storage: refused, indexedDB: refused, random: (n) => Array(n).fill(0) }));
  const numbers = await Promise.all(tabs.map((tab) => tab.DownloadNumber("P01_001.txt")));
  assert.equal(new Set(numbers).size, 5, numbers.join(" "));
});
