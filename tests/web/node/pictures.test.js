// The pictures fetched into the core's files (pictures.js) over a stand-in server: what
// the server lacks, refuses, redirects, cuts off, sends too much of or too slowly, each
// named with its address and the server's answer; and the participant's texts.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { Core, PageWindow } = require("./harness.js");

const BASE = "http://127.0.0.1/tangram/";

// A server's answer as fetch gives it; body: chunks (Uint8Array), then an error or not.
function Answer({ status = 200, statusText = "OK", chunks = [new Uint8Array(8)], length, breaks = false,
                  redirectedTo = null, stall = false, signal } = {}) {
  const headers = new Headers();
  if (length !== undefined)
    headers.set("Content-Length", String(length));
  const body = new ReadableStream({
    async pull(controller) {
      if (chunks.length) {
        controller.enqueue(chunks.shift());
        return;
      }
      if (stall) {
        await new Promise((resolve, reject) => signal.addEventListener("abort", () => reject(new Error("aborted"))));
      }
      if (breaks)
        controller.error(new TypeError("network error"));
      else
        controller.close();
    },
  });
  return { status, statusText, ok: status >= 200 && status < 300, redirected: Boolean(redirectedTo),
           url: redirectedTo ?? "", headers, body };
}

// The failures pictures.js gives for the thirty pictures, where serve(n, signal) answers
// each (a picture number's answer, or undefined for a plain one).
async function Fetched(serve, options = {}) {
  const window = PageWindow();
  const core = await Core();
  const layout = core.Layout();
  window.fetch = async (address, init) => {
    const n = Number(/tangram(\d\d)\.png$/.exec(address)?.[1]);
    const answer = await serve(n, init.signal, init);
    if (answer instanceof Error)
      throw answer;
    return answer ?? Answer();
  };
  const TangramPictures = window.run("TangramPictures");
  const pictures = new TangramPictures(layout, { pictures: BASE, ...options });
  const { names, addresses } = pictures.Addresses();
  const reads = [];
  const failures = await pictures.FetchInto(core.FS, names, addresses, (read) => reads.push(read));
  assert.deepEqual(reads, [...Array(30).keys()].map((i) => i + 1), "the count as each picture came");
  return { failures: JSON.parse(JSON.stringify(failures)).sort((a, b) => a.n - b.n), core, names, layout };
}

const MB = 1 << 20;

// What the server does with picture 7 | what the page says of it, or null: no fault.
const SERVED = [
  ["answers 404", () => Answer({ status: 404, statusText: "Not Found" }), null],
  ["answers 500", () => Answer({ status: 500, statusText: "Internal Server Error" }),
   "it could not be fetched from " + BASE + "tangram07.png: the server answered 500 Internal Server Error"],
  ["answers 403", () => Answer({ status: 403, statusText: "Forbidden" }),
   "it could not be fetched from " + BASE + "tangram07.png: the server answered 403 Forbidden"],
  ["redirects to picture 8", () => Answer({ redirectedTo: BASE + "tangram08.png" }),
   "it could not be fetched from " + BASE + "tangram07.png: the server sent instead " + BASE
   + "tangram08.png, the picture of another tile"],
  ["announces more than a picture may be", () => Answer({ length: 256 * MB + 1 }),
   /^it could not be fetched from .*tangram07\.png: .*, as the server said$/],
  ["sends more than it announced, past the limit", () => Answer({ chunks: Array(257).fill(new Uint8Array(MB)) }),
   /^it could not be fetched from .*tangram07\.png: [^,]*$/],
  ["breaks off", () => Answer({ chunks: [new Uint8Array(100)], length: 1000, breaks: true }),
   "it could not be fetched from " + BASE + "tangram07.png: the connection broke off after 100 bytes of 1000 "
   + "(the server answered 200 OK)"],
];

for (const [what, answer, says] of SERVED) {
  test(`a picture the server ${what} is named with its address and the answer`, async () => {
    const { failures } = await Fetched((n) => (n === 7 ? answer() : undefined));
    if (says === null)
      assert.deepEqual(failures, []);
    else {
      assert.equal(failures.length, 1, JSON.stringify(failures));
      assert.equal(failures[0].n, 7);
      if (typeof says === "string")
        assert.equal(failures[0].reason, says);
      else
        assert.match(failures[0].reason, says);
    }
  });
}

test("pictures named one by one are all expected: one the server lacks is a fault", async () => {
  const addresses = [...Array(30).keys()].map((i) => BASE + "tangram" + String(i + 1).padStart(2, "0") + ".png");
  const { failures } = await Fetched((n) => (n === 3 ? Answer({ status: 404, statusText: "Not Found" }) : undefined),
                                     { pictureAddresses: addresses });
  assert.deepEqual(failures.map((f) => [f.n, f.reason]),
                   [[3, "it could not be fetched from " + BASE + "tangram03.png: the server answered 404 Not Found"]]);
});

test("a picture that has not come in time is refused, saying how much came", async () => {
  const { failures } = await Fetched((n, signal) => (n === 9 ? Answer({ chunks: [new Uint8Array(5)], length: 50,
                                                                         stall: true, signal }) : undefined),
                                     { pictureSeconds: 0.2 });
  assert.deepEqual(failures.map((f) => [f.n, f.reason]),
                   [[9, "it could not be fetched from " + BASE + "tangram09.png: it had not come whole in 0.2 s "
                        + "(the server answered 200 OK, 5 bytes came of 50)"]]);
});

test("the pictures' bytes land in the core's files under their names, fetched past the cache", async () => {
  const bytes = new Uint8Array([1, 2, 3, 4, 5]);
  const caches = new Set();
  const { core, names, layout, failures } = await Fetched((n, signal, init) => {
    caches.add(init.cache);
    return Answer({ chunks: [bytes.slice(0, 2), bytes.slice(2)] });
  });
  assert.deepEqual(failures, []);
  assert.deepEqual([...caches], ["no-store"]);
  for (let n = 1; n <= 30; n++)
    assert.deepEqual([...core.FS.readFile("/" + layout.picturePath + names[n])], [...bytes], names[n]);
  // A preload's cache may be used where the caller says so.
  const again = new Set();
  await Fetched((n, signal, init) => { again.add(init.cache); }, { pictureCache: "force-cache" });
  assert.deepEqual([...again], ["force-cache"]);
});

test("the participant's texts replace the Polish ones by name; anything but text keeps the default", async () => {
  const window = PageWindow();
  const core = await Core();
  const TangramScreen = window.run("TangramScreen");
  const polish = TangramScreen.Texts(core.Layout(), {});
  assert.deepEqual([polish.easy, polish.medium, polish.hard, polish.prompt, polish.button],
                   ["\u0141atwe", "\u015arednie", "Trudne", "Zaznacz 11 engram\u00f3w.   Zaznaczy\u0142es:", "DALEJ >>"]);
  assert.equal(polish.start, "Naci\u015bnij w dowolnym miejscu, aby rozpocz\u0105\u0107.");
  assert.equal(polish.loading, "Wczytywanie obrazk\u00f3w\u2026");
  const given = TangramScreen.Texts(core.Layout(), { easy: "Easy", button: "NEXT >>", hard: 3, medium: null,
                                                     unknown: "x", too_small: "Larger, please" });
  assert.equal(given.easy, "Easy");
  assert.equal(given.button, "NEXT >>");
  assert.equal(given.hard, "Trudne");
  assert.equal(given.medium, "\u015arednie");
  assert.equal(given.too_small, "Larger, please");
  assert.equal("unknown" in given, false);
});
