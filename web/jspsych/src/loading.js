// Loading the core and the plugin's files, and the pictures: where the files are, the
// core loaded once, the pictures' addresses, and pictures prepared ahead of a trial.
import { TangramForm } from "tangram-form";
import { LoadCore, LoadStyle, Remember, ScriptFolder, WhenShown } from "tangram-host";

import { PICTURE_NAMES, TrialError } from "./parameters.js";

// The folder the plugin's files (the core, the stylesheet, the fonts, the sample
// pictures) are read from: beside its script, unless the study says where.
let filesFolder = null;

export function FilesFolder() {
  return filesFolder ?? ScriptFolder();
}

const NOT_FOUND = "Copy the package's dist/ folder whole to the study's files and set"
  + " jsPsychTangramSelection.files to its address (for example jsPsychTangramSelection.files ="
  + " \"tangram-selection/\"), or serve dist/ beside the plugin's script.";

// The files' folder set by the study; the core is loaded again from there.
export function SetFilesFolder(folder) {
  filesFolder = folder === null ? null : new URL(String(folder), document.baseURI).href;
  if (filesFolder !== null && !filesFolder.endsWith("/"))
    filesFolder += "/";
  loading = null;
  core = null;
}

export function KnownFilesFolder() {
  const folder = FilesFolder();
  if (folder === null)
    throw TrialError("The plugin's files cannot be found: the address of its script is unknown here (a bundle). "
                     + NOT_FOUND);
  return folder;
}

// The core and the form's stylesheet, loaded once the page has shown, so that a trial's
// clock starts at the trial's start rather than after a download.
let loading = null;
let core = null;

export function LoadTask() {
  loading ??= (async () => {
    const folder = KnownFilesFolder();
    const notFound = (error) => {
      throw TrialError("The plugin's files were not found at " + folder + " (" + (error.message || error)
                       + " could not be loaded). " + NOT_FOUND);
    };
    const [loaded] = await Promise.all([
      LoadCore(folder).catch(notFound),
      // The fonts too: a browser fetches them only once text asks for them.
      LoadStyle(folder).catch(notFound)
        .then(() => document.fonts && Promise.all([document.fonts.load('16px "Tangram Sans"'),
                                                   document.fonts.load('bold 16px "Tangram Sans"')]).catch(() => {})),
    ]);
    core = loaded;
    return loaded;
  })();
  return loading;
}

// The core once LoadTask has loaded it.
export function LoadedCore() {
  return core;
}

if (typeof document !== "undefined")
  WhenShown(() => LoadTask().catch(() => {}));  // told by the first trial that needs it

// The thirty pictures' addresses, absolute: from an array as given, or from a folder,
// which needs no trailing slash.
export function PictureAddresses(pictures) {
  if (Array.isArray(pictures))
    return pictures.map((address) => new URL(address, document.baseURI).href);
  let folder = pictures ?? new URL("tangram/", KnownFilesFolder()).href;
  if (!folder.endsWith("/"))
    folder += "/";
  const base = new URL(folder, document.baseURI);
  return PICTURE_NAMES.map((name) => new URL(name, base).href);
}

// A preload that fetched other pictures than the trial shows (its own pictures listed,
// the trial's pictures left unset) is most often a mistake: it is said in the console.
export function WarnOfOtherPreload(pluginAPI, addresses) {
  const preloaded = Object.keys(pluginAPI?.img_cache ?? {}).map((src) => {
    try {
      return new URL(src, document.baseURI).href;
    } catch {
      return src;
    }
  });
  const shown = new Set(addresses);
  const pictureLike = preloaded.filter((address) => /tangram\d\d\.[a-z]+$/i.test(address) && !shown.has(address));
  const some = preloaded.filter((address) => shown.has(address)).length;
  if (pictureLike.length === 0 && (some === 0 || some === addresses.length))
    return;
  console.warn("tangram-selection: the timeline preloaded other pictures than this trial shows. It shows "
               + addresses[0] + " ... " + addresses[addresses.length - 1]
               + (pictureLike.length ? "; the preload fetched " + pictureLike.slice(0, 3).join(", ")
                                       + (pictureLike.length > 3 ? " ..." : "") : "")
               + ". Give the trial's pictures parameter the pictures the preload lists.");
}

// The pictures of the last trial, fetched and drawn, for the next with the same ones.
export const kept = {};
// Pictures are prepared one set after another: every set goes through the same files
// of the core's.
let preparing = Promise.resolve();

export function Serially(task) {
  const done = preparing.then(task);
  preparing = done.catch(() => {});
  return done;
}

function PrepareAhead(addresses) {
  Serially(async () => {
    if (kept.key === addresses.join("\n"))
      return;
    const form = new TangramForm(await LoadTask(), null, { pictureAddresses: addresses, pictureCache: "default", kept,
                                                       refuseMissing: true });
    try {
      await form.Prepare();
    } finally {
      form.taskCore.delete();
    }
  }).catch(() => {});
}

// Thirty pictures named as the task's in one folder, fetched as images (by jsPsych's
// preload, most often while earlier trials run), are prepared for the trial to come,
// so that it shows its board at once. The browser's resource timing tells of them.
if (typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes?.includes("resource")) {
  const seen = new Map();
  new PerformanceObserver((entries) => {
    for (const entry of entries.getEntries()) {
      const named = entry.initiatorType === "img" && /^(.*\/)tangram(\d\d)\.png$/.exec(entry.name);
      if (!named || !PICTURE_NAMES.includes("tangram" + named[2] + ".png"))
        continue;
      Remember(entry.name);
      const folder = named[1];
      const pictures = seen.get(folder) ?? new Set();
      seen.set(folder, pictures.add(named[2]));
      if (pictures.size === PICTURE_NAMES.length) {
        seen.delete(folder);
        PrepareAhead(PICTURE_NAMES.map((name) => folder + name));
      }
    }
  }).observe({ type: "resource", buffered: true });
}
