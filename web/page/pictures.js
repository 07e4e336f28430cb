// The task's thirty pictures fetched into the core's files, as a folder would hold
// them: a picture the server does not have is a missing file; one it will not give,
// one larger than a picture's file may be, or one that has not come in time is
// unreadable, with the address and the server's words.
//
// options (the form's): pictures (base address of tangram01.png ...), pictureAddresses
// (the thirty pictures' own addresses; a picture the server lacks is then named by its
// address and the server's answer), pictureSeconds (how long a picture may take, 30
// unless given), pictureCache (the fetches' cache mode, "no-store" unless given, so
// that a preload can serve them).
"use strict";

class TangramPictures {
  // How long a picture may take to come whole before it is refused.
  static seconds = 30;

  constructor(layout, options) {
    this.layout = layout;
    this.options = options;
  }

  // Each picture's file name in the core's folder and its address, 1 to 30.
  Addresses() {
    const base = this.options.pictures ?? this.layout.picturePath;
    const named = this.options.pictureAddresses;
    const names = [];
    const addresses = [];
    for (let n = 1; n <= this.layout.tileCount; n++) {
      names[n] = this.layout.pictureFiles[n - 1];
      addresses[n] = new URL(named?.[n - 1] ?? names[n], new URL(named ? document.baseURI : base, document.baseURI)).href;
    }
    return { names, addresses };
  }

  // Every picture fetched into FS at once; onEach(read) as each one ends. Resolves to
  // the pictures that could not be had, as { n, reason }.
  async FetchInto(FS, names, addresses, onEach) {
    const folder = "/" + this.layout.picturePath;
    FS.mkdirTree(folder);
    const failures = [];
    let read = 0;
    const fetches = [];
    for (let n = 1; n <= this.layout.tileCount; n++) {
      // A core used again (the next trial of a session) holds the last pictures.
      if (FS.analyzePath(folder + names[n]).exists)
        FS.unlink(folder + names[n]);
      // Pictures named one by one are all expected: one the server lacks is a fault.
      fetches.push(this.FetchPicture(n, addresses, Boolean(this.options.pictureAddresses))
        .then((bytes) => {
          if (bytes)
            FS.writeFile(folder + names[n], bytes);
        })
        .catch((error) => {
          failures.push({ n, reason: error.message || String(error) });
        })
        .finally(() => onEach(++read)));
    }
    await Promise.all(fetches);
    return failures;
  }

  // The pictures the core read, each drawn on a canvas once for its tile; none where a
  // tile has no picture.
  static Canvases(taskCore, count) {
    const canvases = [];
    for (let n = 1; n <= count; n++) {
      const picture = taskCore.TilePixels(n);
      if (!picture)
        continue;
      const canvas = document.createElement("canvas");
      canvas.width = picture.width;
      canvas.height = picture.height;
      canvas.getContext("2d").putImageData(
        new ImageData(new Uint8ClampedArray(picture.rgba), picture.width, picture.height), 0, 0);
      canvases[n] = canvas;
    }
    return canvases;
  }

  // Picture n's bytes, or null where the server has none. The body is counted as it
  // comes and refused past a picture file's limit, so memory stays near it.
  async FetchPicture(n, addresses, missingIsFault = false) {
    const address = addresses[n];
    const seconds = this.options.pictureSeconds ?? TangramPictures.seconds;
    const limit = this.layout.largestFileBytes;
    const abort = new AbortController();
    let answer = "no answer";
    let came = 0;
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; abort.abort(); }, seconds * 1000);
    const fail = (why) => new Error("it could not be fetched from " + address + ": " + why);
    try {
      let response;
      try {
        response = await fetch(address, { cache: this.options.pictureCache ?? "no-store", signal: abort.signal });
      } catch (error) {
        if (timedOut)
          throw fail("the server gave no answer in " + seconds + " s");
        throw fail(await this.WhyNoAnswer(address, error));
      }
      answer = "the server answered " + (response.status + " " + response.statusText).trim();
      // A redirect may not put one picture in another's place.
      if (response.redirected) {
        const other = addresses.indexOf(response.url.split("#")[0]);
        if (other > 0 && other !== n)
          throw fail("the server sent instead " + addresses[other] + ", the picture of another tile");
      }
      if (!missingIsFault && (response.status === 404 || response.status === 410))
        return null;
      if (!response.ok)
        throw fail(answer);
      const length = Number(response.headers.get("Content-Length") ?? NaN);
      if (length > limit) {
        abort.abort();
        throw fail(this.layout.fileTooLarge + ", as the server said");
      }
      const chunks = [];
      const reader = response.body.getReader();
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done)
            break;
          came += value.length;
          if (came > limit) {
            abort.abort();
            throw fail(this.layout.fileTooLarge);
          }
          chunks.push(value);
        }
      } catch (error) {
        if (came > limit)
          throw error;
        if (timedOut)
          throw fail("it had not come whole in " + seconds + " s (" + answer + ", " + came + " bytes came"
                     + (length >= 0 ? " of " + length : "") + ")");
        throw fail("the connection broke off after " + came + " bytes" + (length >= 0 ? " of " + length : "")
                   + " (" + answer + ")");
      }
      // A body shorter than announced fails in the browser's reading (and one sent
      // compressed is announced at its compressed length), so the count is not held to it.
      const bytes = new Uint8Array(came);
      let at = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
      }
      return bytes;
    } finally {
      clearTimeout(timer);
    }
  }

  // What stood behind a fetch that gave no response: a redirect the page may not
  // follow (another site's address), or a connection that did not answer.
  async WhyNoAnswer(address, error) {
    try {
      const probe = await fetch(address, { cache: "no-store", redirect: "manual" });
      if (probe.type === "opaqueredirect")
        return "the server redirected it to an address the page may not read (another site's)";
      return "the server answered " + probe.status + ", but the picture could not be read (" + (error.message || error) + ")";
    } catch {
      return "the connection was closed or refused before an answer came (" + (error.message || error) + ")";
    }
  }
}

if (typeof module !== "undefined")
  module.exports = { TangramPictures };
