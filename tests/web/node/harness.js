// The page's scripts under node: loaded into a jsdom window as the page's <script>s are
// (one realm, their classes shared), over the core built for node, with stand-ins for
// what node has no part of: the server's pictures, the canvas, a browser's tabs sharing
// their storage and their Web Locks, and a study folder's file handles.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { JSDOM } = require("jsdom");

const PAGE = process.env.TANGRAM_PAGE ?? path.resolve(__dirname, "../../../web/page");
const CORE = process.env.TANGRAM_CORE;
const PICTURES = path.resolve(__dirname, "../../../tangram");
const SCRIPTS = ["screen.js", "pictures.js", "fixed_controls.js", "Unit1.js", "saves.js"];

let corePromise = null;
// The core once loaded: a tab's saves tell their outcomes in its NewFileStatus.
let loadedCore = null;
const windows = [];

// A page's timers (a download's link kept for a minute) end with its window.
require("node:test").after(() => {
  for (const window of windows.splice(0))
    window.close();
});

// One core for the whole file, as a page loads one.
function Core() {
  if (!CORE)
    throw new Error("TANGRAM_CORE names no core: run these through ctest in build-web");
  corePromise ??= require(CORE)({ wasmBinary: fs.readFileSync(CORE.replace(/\.js$/, ".wasm")) })
    .then((core) => (loadedCore = core));
  return corePromise;
}

// A window of width x height CSS pixels with the page's scripts in it; the pictures
// come from the sample folder.
// With query, the whole page (index.js too) at index.html?query, its core this one;
// before(window) runs first, as a browser's settings would.
function PageWindow({ width = 1920, height = 1080, query = null, before = null } = {}) {
  const dom = new JSDOM("<!DOCTYPE html><html><body></body></html>",
                        { url: "http://127.0.0.1/index.html?" + (query ?? "file=P01"), pretendToBeVisual: true,
                          runScripts: "outside-only" });
  const window = dom.window;
  windows.push(window);
  before?.(window);
  Resize(window, width, height);
  window.fetch = async (address) => {
    const { pathname } = new URL(address, window.document.baseURI);
    const file = path.join(PICTURES, path.basename(pathname));
    if (!pathname.startsWith("/tangram/") || !fs.existsSync(file))
      return new Response("", { status: 404, statusText: "Not Found" });
    return new Response(fs.readFileSync(file), { status: 200 });
  };
  // The pictures' pixels are the core's, tested there; the page only puts them on a canvas.
  window.HTMLCanvasElement.prototype.getContext = () => ({ putImageData() {} });
  window.ImageData = class { constructor(data, width, height) { Object.assign(this, { data, width, height }); } };
  window.AbortController = AbortController;
  if (!window.crypto?.getRandomValues)
    Object.defineProperty(window, "crypto", { value: require("node:crypto").webcrypto, configurable: true });
  window.Response = Response;
  const context = dom.getInternalVMContext();
  for (const script of SCRIPTS) {
    const file = path.join(PAGE, script);
    new vm.Script(fs.readFileSync(file, "utf8"), { filename: file }).runInContext(context);
  }
  window.run = (code) => new vm.Script(code).runInContext(context);
  if (query !== null) {
    window.TangramCore = () => Core();
    // A download is a link's click; the page is not told where it went.
    window.URL.createObjectURL = () => "blob:record";
    window.URL.revokeObjectURL = () => {};
    window.downloads = [];
    window.HTMLAnchorElement.prototype.click = function () { window.downloads.push(this.download); };
    const file = path.join(PAGE, "index.js");
    new vm.Script(fs.readFileSync(file, "utf8"), { filename: file }).runInContext(context);
  }
  return window;
}

function Resize(window, width, height) {
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
  Object.defineProperty(window, "innerHeight", { value: height, configurable: true });
}

// Web Locks as a browser gives them to all its tabs: one holder per name at a time, the
// others queued in order. held names the locks taken, for a test that counts them.
class LockManager {
  constructor() {
    this.queues = new Map();
    this.held = [];
  }

  async request(name, job) {
    const before = this.queues.get(name) ?? Promise.resolve();
    let release;
    const mine = new Promise((resolve) => { release = resolve; });
    this.queues.set(name, before.then(() => mine));
    await before;
    this.held.push(name);
    try {
      return await job();
    } finally {
      release();
    }
  }
}

// localStorage as a browser shares it among its tabs; fail: "QuotaExceededError" (full:
// every write refused), "SecurityError" (denied: every use refused), or none.
class Storage {
  constructor(fail = null) {
    this.items = new Map();
    this.fail = fail;
  }

  static Error(name) {
    const error = new Error(name === "SecurityError" ? "The operation is insecure." : "The quota has been exceeded.");
    error.name = name;
    return error;
  }

  getItem(key) {
    if (this.fail === "SecurityError")
      throw Storage.Error(this.fail);
    return this.items.has(key) ? this.items.get(key) : null;
  }

  setItem(key, value) {
    if (this.fail)
      throw Storage.Error(this.fail);
    this.items.set(key, String(value));
  }

  removeItem(key) {
    if (this.fail === "SecurityError")
      throw Storage.Error(this.fail);
    this.items.delete(key);
  }
}

// IndexedDB as a browser gives it to all its tabs, for the one store the page keeps:
// readwrite transactions run one after another, each request answered a turn later.
// fail as Storage's: "SecurityError" refuses the open, "QuotaExceededError" every put.
class Database {
  constructor(fail = null) {
    this.fail = fail;
    this.databases = new Map();  // name -> its stores: name -> key -> value
    this.queue = Promise.resolve();
  }

  // What every store of every database holds.
  Kept() {
    return [...this.databases.values()].flatMap((stores) => [...stores.values()]).flatMap((store) => [...store]);
  }

  open(name) {
    if (this.fail === "SecurityError")
      throw Storage.Error("SecurityError");
    const request = {};
    setImmediate(() => {
      const fresh = !this.databases.has(name);
      const stores = this.databases.get(name) ?? new Map();
      this.databases.set(name, stores);
      const db = {
        createObjectStore: (store) => stores.set(store, new Map()),
        transaction: (store, mode) => this.Transaction(stores, store, mode),
        close() {},
      };
      request.result = db;
      if (fresh)
        request.onupgradeneeded?.();
      request.onsuccess?.();
    });
    return request;
  }

  Transaction(stores, name, mode) {
    const store = stores.get(name);
    if (!store)
      throw DomError("NotFoundError", "no such store");
    const transaction = {};
    // The next transaction waits for this one to end; this one for the last.
    const before = this.queue;
    let done;
    const finished = new Promise((resolve) => { done = resolve; });
    this.queue = before.then(() => finished);
    let pending = 0;
    let failed = null;
    const settle = () => {
      if (pending > 0)
        return;
      if (failed) {
        transaction.error = failed;
        transaction.onerror?.();
        transaction.onabort?.();
      } else {
        transaction.oncomplete?.();
      }
      done();
    };
    const ask = (work) => {
      const request = {};
      pending++;
      before.then(() => new Promise((resolve) => setImmediate(resolve))).then(() => {
        try {
          request.result = work();
          request.onsuccess?.();
        } catch (error) {
          failed ??= error;
        }
        pending--;
        setImmediate(settle);
      });
      return request;
    };
    transaction.objectStore = () => ({
      get: (key) => ask(() => store.get(key)),
      put: (value, key) => ask(() => {
        if (this.fail === "QuotaExceededError")
          throw Storage.Error("QuotaExceededError");
        store.set(key, value);
      }),
      delete: (key) => ask(() => store.delete(key)),
    });
    return transaction;
  }
}

// A browser: what its tabs share. Tab() is a fresh tab's page scripts over it.
class Browser {
  constructor({ storage = null, locks = true } = {}) {
    this.storage = new Storage(storage);
    this.database = new Database(storage);
    this.locks = locks ? new LockManager() : null;
  }

  // A tab: its own window and scripts, with this browser's storage and locks. Each tab
  // also has storage of its own (sessionStorage), which no number may be kept in.
  Tab(query = null) {
    const window = PageWindow({ query, before: (window) => this.Share(window) });
    const saves = new (window.run("TangramSaves"))({ status: loadedCore?.NewFileStatus });
    return { window, saves };
  }

  // This browser's storage and locks in a tab's window.
  Share(window) {
    const own = new Storage();
    // A browser that refuses the page storage throws as soon as it is asked for it.
    Object.defineProperty(window, "localStorage", { configurable: true, get: () => {
      if (this.storage.fail === "SecurityError")
        throw Storage.Error("SecurityError");
      return this.storage;
    } });
    Object.defineProperty(window, "sessionStorage", { get: () => own, configurable: true });
    Object.defineProperty(window, "indexedDB", { get: () => this.database, configurable: true });
    Object.defineProperty(window.navigator, "locks", { get: () => this.locks ?? undefined, configurable: true });
  }
}

// Another turn of the event loop: a browser's file operations answer no sooner.
const Later = () => new Promise((resolve) => setImmediate(resolve));

function DomError(name, message) {
  const error = new Error(message);
  error.name = name;
  return error;
}

// A study folder as the File System Access API gives it: files by name, created
// whole only when the writable closes, a move replacing what has the name, every
// answer a turn later. files: name -> Uint8Array.
class Folder {
  constructor(name = "study", files = {}) {
    this.name = name;
    this.files = new Map(Object.entries(files).map(([file, text]) => [file, new TextEncoder().encode(text)]));
    this.folders = new Set();
    this.refuse = {};  // operation -> an error to throw
  }

  async Check(operation) {
    await Later();
    if (this.refuse[operation])
      throw this.refuse[operation];
  }

  async *keys() {
    await this.Check("keys");
    for (const name of [...this.files.keys(), ...this.folders])
      yield name;
  }

  async getFileHandle(name, { create = false } = {}) {
    await this.Check("getFileHandle");
    if (this.folders.has(name))
      throw DomError("TypeMismatchError", "a folder has the name");
    if (!this.files.has(name)) {
      if (!create)
        throw DomError("NotFoundError", "no such file");
      this.files.set(name, new Uint8Array());
    }
    return new FileHandle(this, name);
  }

  async removeEntry(name) {
    await this.Check("removeEntry");
    if (!this.files.delete(name))
      throw DomError("NotFoundError", "no such file");
  }

  Text(name) {
    return new TextDecoder().decode(this.files.get(name));
  }
}

class FileHandle {
  constructor(folder, name) {
    this.folder = folder;
    this.name = name;
  }

  async createWritable() {
    await this.folder.Check("createWritable");
    const chunks = [];
    return {
      write: async (bytes) => {
        await this.folder.Check("write");
        chunks.push(new Uint8Array(bytes));
      },
      close: async () => {
        await this.folder.Check("close");
        this.folder.files.set(this.name, new Uint8Array(Buffer.concat(chunks)));
      },
    };
  }

  async move(name) {
    await this.folder.Check("move");
    const bytes = this.folder.files.get(this.name);
    this.folder.files.delete(this.name);
    this.folder.files.set(name, bytes);
    this.name = name;
  }
}

// The core's form without a page: start-up with the code, so that its numbering and
// its names are the page's.
async function CoreForm(code = "P01") {
  const core = await Core();
  const host = { Monitor: () => ({ width: 1920, height: 1080, refreshRate: 60 }), ArmTimer() {}, Halt() {},
                 ShowError(message) { throw new Error("a box: " + message); } };
  const form = new core.TaskCore(host);
  const args = new core.StringList();
  for (const argument of ["tangram-task", "file=" + code])
    args.push_back(argument);
  form.FormCreate(args);
  args.delete();
  return {
    status: core.NewFileStatus,
    fileName: (k) => form.FileName(k),
    nextNumber: (names) => form.NextRecordNumber(names),
    loneLogAside: (names, record) => form.LoneLogAside(names, record),
    delete: () => form.delete(),
  };
}

// The first frames of each group: 7 easy, 3 medium, 1 hard.
const ELEVEN = [1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21];

// Waits for predicate, polling, for at most seconds.
const Until = async (what, predicate, seconds = 5) => {
  const end = Date.now() + seconds * 1000;
  while (!predicate()) {
    if (Date.now() > end)
      throw new Error("never: " + what);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
};

module.exports = { Core, PageWindow, Resize, Browser, Folder, LockManager, Storage, CoreForm, Later, DomError, ELEVEN, Until };
