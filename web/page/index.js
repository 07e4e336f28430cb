// The standalone page: index.html?file=P01. A black start screen, full screen on the
// first press, the task, then where its record went. Records are saved as downloads
// or, where the browser can write into a folder, into the study folder chosen on the
// experimenter's own address, index.html?setup; nothing is sent anywhere.
"use strict";

const page = {
  folder: null,  // the study folder, where one was chosen
  screen: null,
  // Awaited between the steps of a save into the folder, where a test gives it: the
  // page can then be left at each of them.
  beforeStep: null,
  coreSeconds: 20,  // a core slower than this is said to be waited for
  saves: null,
};

const query = new URLSearchParams(location.search);

// The participant's code from the address's file parameter alone, the last where it is
// given twice: ?file=P01 is the desktop program's file=P01. None without it.
function PageArguments() {
  const codes = query.getAll("file");
  return codes.length ? ["file=" + codes[codes.length - 1]] : [];
}

// A code given under the key in other letters (FILE=P01), as the core judges the
// address's keys: the reason, or null.
function MisspeltKey(core) {
  const keys = new core.StringList();
  for (const key of query.keys())
    keys.push_back(key);
  const refused = core.MisspeltCodeKey(keys);
  keys.delete();
  return refused || null;
}

function Screen(lines) {
  page.screen?.remove();
  const screen = document.createElement("div");
  screen.className = "tangram-screen";
  // A right press opens no menu here either.
  screen.addEventListener("contextmenu", (event) => event.preventDefault());
  screen.id = "screen";
  for (const line of lines) {
    const shown = document.createElement(line.small ? "small" : "p");
    shown.textContent = line.text;
    if (line.id)
      shown.id = line.id;
    shown.style.margin = "0";
    screen.appendChild(shown);
  }
  document.body.appendChild(screen);
  page.screen = screen;
  return screen;
}

// The experimenter's address, index.html?setup, which no participant sees: where the
// records go, and the study folder chosen for them.
function SetupScreen() {
  const screen = Screen([
    { text: "Where this browser puts the task's records" },
    { text: "", id: "where", small: true },
    { text: "", id: "storage", small: true },
    { text: "Each session: index.html?file= and the participant's code, for example index.html?file=P01.",
      small: true },
  ]);
  if (!FoldersWork()) {
    WhereRecordsGo();
    return;
  }
  const choose = document.createElement("button");
  choose.id = "choose-folder";
  choose.textContent = "Choose the study folder for the records\u2026";
  choose.addEventListener("click", async () => {
    try {
      UseFolder(await window.showDirectoryPicker({ id: "tangram-study", mode: "readwrite" }));
    } catch (error) {
      if (error.name !== "AbortError")
        WhereRecordsGo("The folder cannot be used: " + error.message);
    }
  });
  screen.appendChild(choose);
  KeptFolder().catch(() => undefined).then(async (kept) => {
    if (!kept || page.folder)
      return WhereRecordsGo();
    if (await Permission(kept, false) === "granted")
      return UseFolder(kept);
    WhereRecordsGo();
    const again = document.createElement("button");
    again.id = "use-kept-folder";
    again.textContent = "Use the folder \u201c" + kept.name + "\u201d again";
    again.addEventListener("click", async () => {
      if (await Permission(kept, true) === "granted") {
        UseFolder(kept);
        again.remove();
      }
    });
    screen.appendChild(again);
  });
}

// A folder is written whole only where the browser can name a file once it is written.
function FoldersWork() {
  return "showDirectoryPicker" in window && typeof FileSystemFileHandle !== "undefined"
    && "move" in FileSystemFileHandle.prototype;
}

function Permission(folder, ask) {
  const mode = { mode: "readwrite" };
  return (ask ? folder.requestPermission?.(mode) : folder.queryPermission?.(mode))?.catch(() => "denied")
    ?? Promise.resolve("granted");
}

function WhereRecordsGo(text) {
  const where = document.getElementById("where");
  if (where)
    where.textContent = text ?? (page.folder
      ? "Records go into the folder \u201c" + page.folder.name + "\u201d, numbered as on the desktop."
      : "Records are offered as downloads, numbered per code in this browser: P01_001.txt, then P01_002.txt.");
  const unkept = document.getElementById("storage");
  if (unkept) {
    unkept.hidden = true;
    UnkeptNumbers().then((text) => {
      unkept.textContent = page.folder ? "" : text ?? "";
      unkept.hidden = !unkept.textContent;
    });
  }
}

// Why downloads cannot be numbered per code in this browser, for the experimenter
// before a session begins; null where they can.
async function UnkeptNumbers() {
  const problem = await page.saves.StorageProblem();
  return problem && TangramSaves.UnkeptWords(problem);
}

// A folder the page may write into: chosen on the setup screen (or given by a test),
// and kept for the page's next loads in this browser, session after session.
function UseFolder(folder) {
  page.folder = folder;
  WhereRecordsGo();
  KeptFolder(folder).catch(() => {});
}

// The folder kept by an earlier load, or undefined; with folder, keeps that one.
function KeptFolder(folder) {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open("tangram-task", 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore("folders");
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const store = opening.result.transaction("folders", folder ? "readwrite" : "readonly").objectStore("folders");
      const request = folder ? store.put(folder, "study") : store.get("study");
      request.onsuccess = () => resolve(folder ? undefined : request.result);
      request.onerror = () => reject(request.error);
    };
  });
}

// Before a session: the kept folder where the browser still lets the page write there;
// otherwise the reason no record could go there, for a box before the start screen.
async function SessionFolder() {
  const kept = await KeptFolder().catch(() => undefined);
  if (!kept || page.folder)
    return null;
  if (await Permission(kept, false) === "granted") {
    UseFolder(kept);
    return null;
  }
  return "The records go into the study folder \u201c" + kept.name + "\u201d, but the browser asks again "
    + "whether the page may write there. Open index.html?setup, press \u201cUse the folder \u201c" + kept.name
    + "\u201d again\u201d, then open this address again.";
}

// A download numbered per code in this browser: a browser's downloads folder cannot be
// looked into, so a second session under one code, in this tab or another, is numbered
// after the first, as the desktop numbers the files in one folder.
async function SaveAsDownload(fileName, bytes) {
  const k = await page.saves.DownloadNumber(fileName(1));
  const name = fileName(k);
  const url = URL.createObjectURL(new Blob([bytes], { type: "text/plain" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return { status: page.saves.status.Written, name };
}

// The participant's texts from texts.json beside the page, where there is one.
async function PageTexts() {
  const response = await fetch("texts.json", { cache: "no-store" });
  if (response.status === 404 || response.status === 403 || response.status === 410)
    return {};
  if (!response.ok)
    throw new Error("texts.json could not be read: the server answered " + response.status);
  const text = await response.text();
  // Some servers answer any address they lack with a page of their own.
  if (text.trimStart().startsWith("<"))
    return {};
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error("texts.json is not valid JSON: " + error.message);
  }
}

// The core, or why it did not come; a slow one is said to be waited for.
async function LoadCore(texts) {
  if (typeof TangramCore !== "function")
    throw new Error("tangram-core.js did not load");
  for (const [part, loaded] of [["pictures.js", typeof TangramPictures], ["fixed_controls.js", typeof TangramControls],
                               ["Unit1.js", typeof TangramForm], ["saves.js", typeof TangramSaves]]) {
    if (loaded !== "function")
      throw new Error(part + " did not load");
  }
  const slow = setTimeout(() => Screen([{ text: texts.loading_task },
    { text: "Still waiting for the task's core (tangram-core.wasm) after " + page.coreSeconds + " s.", small: true,
      id: "slow" }]), page.coreSeconds * 1000);
  try {
    return await TangramCore();
  } catch (error) {
    throw new Error("tangram-core.wasm did not load: " + (error.message || error));
  } finally {
    clearTimeout(slow);
  }
}

async function Main() {
  let core, texts, given;
  try {
    given = await PageTexts();
    if (typeof TangramScreen !== "function")
      throw new Error("screen.js did not load");
    texts = TangramScreen.Texts(null, given);
    Screen([{ text: texts.loading_task, id: "loading-task" }]);
    core = await LoadCore(texts);
    page.saves = new TangramSaves({ status: core.NewFileStatus, step: (name) => page.beforeStep?.(name) });
  } catch (error) {
    Screen([{ text: "The task cannot start in this browser: " + (error.message || error), id: "cannot-start" }]);
    return;
  }
  if (query.has("setup")) {
    SetupScreen();
    return;
  }
  texts = TangramScreen.Texts(core.Layout(), given);
  const form = new TangramForm(core, document.body, {
    texts,
    arguments: PageArguments(),
    // No check of the study folder comes before a session here, and a picture the
    // server lacks is most often a folder or a name gone wrong: it stops the board.
    refuseMissing: true,
    onProgress: (read, all) => page.waiting?.(read, all),
    save: (fileName, bytes, nextNumber, loneLogAside) => page.folder
                                           ? page.saves.SaveInFolder(page.folder, fileName, bytes, nextNumber, loneLogAside)
                                           : SaveAsDownload(fileName, bytes),
  });
  page.form = form;  // for measuring: its times
  // The code and the folder are judged while the experimenter who opened the address
  // is still there, before the start screen.
  const misspelt = MisspeltKey(core);
  const unwritable = misspelt ?? (form.Judge() ? await SessionFolder() : null);
  if (unwritable)
    form.Refuse(unwritable);
  let started = false;
  if (!form.halted) {
    const prepared = form.Prepare();
    // The start screen shows once a press on it starts the task.
    // Said where the experimenter who opened the address still sees it.
    const unkept = page.folder ? null : await UnkeptNumbers();
    const screen = Screen([{ text: texts.start, id: "start" },
                           ...(unkept ? [{ text: unkept, id: "storage", small: true }] : [])]);
    // A left press starts, whether the browser tells of it as a pointer's or only as the
    // mouse's (WebKit's automation, after a right press, sends no pointerdown).
    const start = (event) => {
      if (event.button !== 0 || started)
        return;
      started = true;
      // Browsers go full screen only on a press. Start-up ends, and the task clock
      // starts, once the page is full screen, or at once where it cannot be.
      // The clock also waits for every picture to be read, saying so meanwhile.
      // Safari before 16.4 knows full screen only by its prefixed name; an iPhone's not at all.
      const root = document.documentElement;
      const fullScreen = Promise.resolve(root.requestFullscreen?.() ?? root.webkitRequestFullscreen?.());
      const settled = new Promise((resolve) => setTimeout(resolve, 1000));
      screen.remove();
      if (!form.ready)
        Screen([{ text: texts.loading + " " + (form.read ?? 0) + "/" + form.layout.tileCount, id: "loading" }]);
      page.waiting = (read, all) => {
        const line = document.getElementById("loading");
        if (line)
          line.textContent = texts.loading + " " + read + "/" + all;
      };
      Promise.all([Promise.race([fullScreen.catch(() => {}), settled]), prepared]).then(() => {
        page.screen?.remove();
        form.FormCreate(prepared);
      }).catch((error) => Screen([{ text: "The task cannot start in this browser: " + (error.message || error),
                                    id: "cannot-start" }]));
    };
    screen.addEventListener("pointerdown", start);
    screen.addEventListener("mousedown", start);
  }
  const end = await form.ended;
  if (document.fullscreenElement)
    document.exitFullscreen().catch(() => {});
  else if (document.webkitFullscreenElement)
    document.webkitExitFullscreen?.();
  if (end.saved && page.folder) {
    Screen([
      { text: "The record is saved: " + end.saved, id: "saved" },
      { text: "In the folder \u201c" + page.folder.name + "\u201d.", small: true },
    ]);
  } else if (end.saved) {
    // What the browser does with a download, the page is not told.
    Screen([
      { text: "The record is offered as a download named " + end.saved + ".", id: "saved" },
      { text: "The browser puts it in its downloads folder, or where it asks.", small: true },
    ]);
  } else {
    Screen([{ text: "The task ended without a record.", id: "left" }]);
  }
}

window.TangramPage = {
  UseFolder,
  get form() { return page.form; },
  get folder() { return page.folder; },
  set beforeStep(step) { page.beforeStep = step; },
};
Main();
