// How the plugin reaches its files under Node.js (jest with jsdom, as jsPsych's own
// plugins are tested): the core and its WebAssembly read from the package's folder,
// pictures given as file: addresses read from disk. jsdom runs no script tags and has
// no fetch.
const fs = require("node:fs");
const path = require("node:path");
const url = require("node:url");
const util = require("node:util");

export function ScriptFolder() {
  return url.pathToFileURL(__dirname + path.sep).href;
}

export function LoadCore(folder) {
  return new Promise((resolve, reject) => {
    let factory, binary;
    let dir = folder;
    try {
      dir = url.fileURLToPath(folder);
      factory = require(path.join(dir, "tangram-core.cjs"));
      binary = new Uint8Array(fs.readFileSync(path.join(dir, "tangram-core.wasm")));
    } catch (error) {
      reject(new Error(error.path ?? new URL("tangram-core.cjs", folder).href));
      return;
    }
    factory({ wasmBinary: binary }).then(resolve, reject);
  });
}

// No layout under jsdom: the stylesheet would change nothing.
export function LoadStyle() {
  return Promise.resolve();
}

export function WhenShown(task) {
  task();
}

// A file's bytes in the shape of a fetch's answer, for the pictures' reader.
function FileAnswer(address) {
  let bytes = null;
  try {
    bytes = fs.readFileSync(url.fileURLToPath(address));
  } catch {}
  const status = bytes ? 200 : 404;
  return {
    status, statusText: bytes ? "OK" : "Not Found", ok: Boolean(bytes), redirected: false, url: address,
    headers: { get: (name) => (bytes && name.toLowerCase() === "content-length" ? String(bytes.length) : null) },
    body: {
      getReader: () => {
        let given = false;
        return { read: async () => (given || !bytes ? { done: true } : (given = true, { done: false, value: new Uint8Array(bytes) })) };
      },
    },
  };
}

// No preload fills a cache under jsdom.
export function Remember() {}

export function fetch(address, options) {
  const href = String(address);
  if (href.startsWith("file:"))
    return Promise.resolve(FileAnswer(href));
  if (typeof globalThis.fetch === "function")
    return globalThis.fetch(address, options);
  return Promise.reject(new Error("this environment has no fetch for " + href));
}

export function DecodeText(bytes) {
  return new util.TextDecoder().decode(bytes);
}
