// Where the plugin's files and pictures come from, each case in a module of its own:
// the folder set by the study, the pictures' fetches given the preload's cache.
const fs = require("node:fs");
const path = require("node:path");
const { clickTarget, simulateTimeline, startTimeline } = require("@jspsych/test-utils");

let errors;
beforeEach(() => {
  jest.resetModules();
  errors = jest.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  errors.mockRestore();
  delete globalThis.fetch;
});

test.each(["data-only", "visual"])("files set to a folder without them stop a %s trial naming where", async (mode) => {
  const TangramSelection = require("jspsych-plugin-tangram-selection");
  TangramSelection.files = "/nowhere";
  expect(TangramSelection.files).toBe("http://localhost/nowhere/");
  await expect(TangramSelection.ready()).rejects.toThrow("The plugin's files were not found at http://localhost/nowhere/");
  const { finished, getData, displayElement } = await simulateTimeline([{ type: TangramSelection }], mode);
  if (mode === "visual")
    await clickTarget(displayElement.querySelector(".tangram-box button"));
  await finished;
  const row = getData().values()[0];
  expect(row.error).toMatch(/^The plugin's files were not found at http:\/\/localhost\/nowhere\/ .*Copy the package's dist\/ folder/);
  expect(errors).toHaveBeenCalledWith("tangram-selection: " + row.error);
});

test("a trial started before the core came shows the loading line on black at once", async () => {
  const TangramSelection = require("jspsych-plugin-tangram-selection");
  const { displayElement, jsPsych } = await startTimeline([{ type: TangramSelection, texts: { loading_task: "Loading" } }]);
  const screen = [...displayElement.querySelectorAll("div")].find((element) => element.textContent === "Loading");
  expect(screen).toBeDefined();
  expect(screen.style.background).toMatch(/^(#000|rgb\(0, 0, 0\))$/);
  await TangramSelection.ready();
  jsPsych.abortExperiment();
});

// The pictures as a server gives them, each fetch's options noted.
function Server(fetches) {
  const samples = path.join(path.dirname(require.resolve("jspsych-plugin-tangram-selection")), "tangram");
  return async (address, options) => {
    fetches.push({ address: String(address), cache: options?.cache });
    const bytes = fs.readFileSync(path.join(samples, path.basename(new URL(address).pathname)));
    return {
      status: 200, statusText: "OK", ok: true, redirected: false, url: String(address),
      headers: { get: (name) => (name.toLowerCase() === "content-length" ? String(bytes.length) : null) },
      body: { getReader: () => { let given = false; return { read: async () => (given ? { done: true } : (given = true, { done: false, value: new Uint8Array(bytes) })) }; } },
    };
  };
}

test("the trial's pictures are fetched so that the browser's cache, which a preload filled, may serve them", async () => {
  const fetches = [];
  globalThis.fetch = Server(fetches);
  const TangramSelection = require("jspsych-plugin-tangram-selection");
  await TangramSelection.ready();
  const pictures = Array.from({ length: 30 }, (_, i) => "https://example.org/p/tangram" + String(i + 1).padStart(2, "0") + ".png");
  const { displayElement, jsPsych } = await startTimeline([{ type: TangramSelection, pictures },
                                                           { type: TangramSelection, pictures }]);
  for (let trial = 0; trial < 2; trial++) {
    const end = Date.now() + 10000;
    while (!displayElement.querySelector("#shape_001") && Date.now() < end)
      await new Promise((resolve) => setTimeout(resolve, 5));
    await clickTarget(displayElement.querySelector("#shape_001"));
    jsPsych.finishTrial();
  }
  // Once each, for the first trial: the next takes them as the first left them.
  expect(fetches.map((fetch) => fetch.address).sort()).toEqual([...pictures].sort());
  for (const fetch of fetches)
    expect([undefined, "default", "force-cache", "only-if-cached"]).toContain(fetch.cache);
});
