// The standalone page: index.html?file=P01. A black start screen, full screen on the
// first press, the task, then where its record went. Records are saved as downloads
// or, where the browser can write into a folder, into the study folder chosen here;
// nothing is sent anywhere.
"use strict";

const page = {
  folder: null,  // the study folder, where one was chosen
  screen: null,
  coreSeconds: 20,  // a core slower than this is said to be waited for
};

// The address's query as the desktop program's arguments: ?file=P01 is file=P01.
function PageArguments() {
  const query = location.search.replace(/^\?/, "");
  if (!query)
    return [];
  return query.split("&").filter((part) => part !== "").map((part) => {
    const words = part.replace(/\+/g, " ");
    try {
      return decodeURIComponent(words);
    } catch {
      return words;
    }
  });
}

function Screen(lines, withFolderChoice) {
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
  // The experimenter's part keeps to the bottom edge: a press in the middle starts.
  const below = document.createElement("div");
  below.className = "tangram-screen-foot";
  if (withFolderChoice) {
    const where = document.createElement("small");
    where.id = "where";
    below.appendChild(where);
    screen.appendChild(below);
  }
  if (withFolderChoice && "showDirectoryPicker" in window) {
    const choose = document.createElement("button");
    choose.id = "choose-folder";
    choose.textContent = "Choose the study folder for the records\u2026";
    TForm1.Stop(choose);
    choose.addEventListener("click", async () => {
      try {
        UseFolder(await window.showDirectoryPicker({ id: "tangram-study", mode: "readwrite" }));
      } catch (error) {
        if (error.name !== "AbortError")
          WhereRecordsGo("The folder cannot be used: " + error.message);
      }
    });
    below.appendChild(choose);
    OfferKeptFolder(below);
  }
  document.body.appendChild(screen);
  page.screen = screen;
  return screen;
}

function WhereRecordsGo(text) {
  const where = document.getElementById("where");
  if (where)
    where.textContent = text ?? (page.folder
      ? "Records go into the folder \u201c" + page.folder.name + "\u201d, numbered as on the desktop."
      : "The record is saved as a download, in the browser's downloads folder.");
}

// A folder the page may write into: chosen on the start screen (or given by a test),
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

// A kept folder is used at once where the browser still lets the page write there;
// otherwise one press on its button asks again.
async function OfferKeptFolder(below) {
  const kept = await KeptFolder().catch(() => undefined);
  if (!kept || page.folder)
    return;
  const permission = await kept.queryPermission?.({ mode: "readwrite" }).catch(() => "denied");
  if (permission === "granted") {
    UseFolder(kept);
    return;
  }
  const again = document.createElement("button");
  again.id = "use-kept-folder";
  again.textContent = "Use the folder \u201c" + kept.name + "\u201d again";
  TForm1.Stop(again);
  again.addEventListener("click", async () => {
    if (await kept.requestPermission({ mode: "readwrite" }).catch(() => "denied") === "granted") {
      UseFolder(kept);
      again.remove();
    }
  });
  below.appendChild(again);
}

// The first free number in the folder, never over an existing file. The browser
// writes the bytes aside and puts them under the name only once whole.
async function SaveInFolder(folder, fileName, bytes) {
  let name = fileName(1);
  let made = false;
  try {
    for (let k = 1; ; k++) {
      name = fileName(k);
      try {
        await folder.getFileHandle(name);
        continue;
      } catch (error) {
        if (error.name !== "NotFoundError" && error.name !== "TypeMismatchError")
          throw error;
        if (error.name === "TypeMismatchError")
          continue;  // a folder of that name
      }
      const file = await folder.getFileHandle(name, { create: true });
      made = true;
      const writable = await file.createWritable();
      await writable.write(bytes);
      await writable.close();
      return { status: 0, name };
    }
  } catch (error) {
    // The name made for the record holds nothing: it is not left to look like one.
    if (made)
      await folder.removeEntry(name).catch(() => {});
    return { status: 2, name, reason: error.message || String(error) };
  }
}

function SaveAsDownload(fileName, bytes) {
  const name = fileName(1);
  const url = URL.createObjectURL(new Blob([bytes], { type: "text/plain" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return { status: 0, name };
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
  if (typeof TForm1 !== "function")
    throw new Error("Unit1.js did not load");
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
    if (typeof TForm1 !== "function")
      throw new Error("Unit1.js did not load");
    texts = TForm1.Texts(null, given);
    Screen([{ text: texts.loading_task, id: "loading-task" }]);
    core = await LoadCore(texts);
  } catch (error) {
    Screen([{ text: "The task cannot start in this browser: " + (error.message || error), id: "cannot-start" }]);
    return;
  }
  texts = TForm1.Texts(core.Layout(), given);
  // The start screen shows once a press on it starts the task.
  const screen = Screen([{ text: texts.start }], true);
  WhereRecordsGo();
  const form = new TForm1(core, document.body, {
    texts,
    arguments: PageArguments(),
    // No check of the study folder comes before a session here, and a picture the
    // server lacks is most often a folder or a name gone wrong: it stops the board.
    refuseMissing: true,
    onProgress: (read, all) => page.waiting?.(read, all),
    save: (fileName, bytes) => page.folder ? SaveInFolder(page.folder, fileName, bytes)
                                           : SaveAsDownload(fileName, bytes),
  });
  page.form = form;  // for measuring: its times
  const prepared = form.Prepare();
  let started = false;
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
  const end = await form.ended;
  if (document.fullscreenElement)
    document.exitFullscreen().catch(() => {});
  else if (document.webkitFullscreenElement)
    document.webkitExitFullscreen?.();
  if (end.saved) {
    Screen([
      { text: "The record is saved: " + end.saved, id: "saved" },
      { text: page.folder ? "In the folder \u201c" + page.folder.name + "\u201d."
                          : "In the browser's downloads folder.", small: true },
    ]);
  } else {
    Screen([{ text: "The task ended without a record.", id: "left" }]);
  }
}

window.TangramPage = { UseFolder, get form() { return page.form; } };
Main();
