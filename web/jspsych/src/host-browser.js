// How the plugin reaches its files in a browser: the core by a script of its own
// (the global TangramCore, as on the standalone page), the stylesheet by a link, the
// pictures by fetch. Nothing starts before the page has shown.
import { scriptURL } from "tangram-script-url";

// The folder of the plugin's script, or null where a bundle left no trace of it.
export function ScriptFolder() {
  try {
    const folder = new URL(".", scriptURL);
    // A bundler may leave the address of the file it was built from.
    return folder.protocol === "file:" && location.protocol !== "file:" ? null : folder.href;
  } catch {
    return null;
  }
}

function Loaded(element, url) {
  return new Promise((resolve, reject) => {
    element.onload = resolve;
    element.onerror = () => reject(new Error(url));
    document.head.appendChild(element);
  });
}

export function LoadCore(folder) {
  const url = new URL("tangram-core.js", folder).href;
  const loaded = typeof TangramCore === "function" ? Promise.resolve()
    : Loaded(Object.assign(document.createElement("script"), { src: url }), url);
  return loaded.then(() => TangramCore({ locateFile: (path) => new URL(path, folder).href }));
}

export function LoadStyle(folder) {
  const url = new URL("Unit1.css", folder).href;
  return Loaded(Object.assign(document.createElement("link"), { rel: "stylesheet", href: url }), url);
}

// once the page's first screen is whole: the plugin's files take no bandwidth from it.
export function WhenShown(task) {
  if (document.readyState === "complete")
    setTimeout(task, 0);
  else
    window.addEventListener("load", () => setTimeout(task, 0), { once: true });
}

// Pictures' bytes asked of the browser's cache as soon as another part of the page (a
// preload) has fetched them, by address: the trial's own read of them then takes them
// from memory, at once, and never from the server again.
const remembered = new Map();

export function Remember(address) {
  if (!remembered.has(address))
    remembered.set(address, globalThis.fetch(address, { cache: "force-cache" })
      .then((response) => (response.ok && !response.redirected ? response.arrayBuffer() : null))
      .catch(() => null));
}

export async function fetch(address, options) {
  const early = remembered.get(String(address));
  if (early) {
    remembered.delete(String(address));
    const bytes = await early;
    if (bytes)
      return new Response(bytes, { status: 200, headers: { "Content-Length": String(bytes.byteLength) } });
  }
  return globalThis.fetch(address, options);
}

export function DecodeText(bytes) {
  return new TextDecoder().decode(bytes);
}
