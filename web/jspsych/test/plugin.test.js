// The plugin in jsPsych's own harness, as a study's author tests a timeline: imported by
// its package's name, its core awaited the documented way, the board pressed with
// test-utils' clicks. Runs under node in seconds, without a browser.
const { clickTarget, pressKey, simulateTimeline, startTimeline } = require("@jspsych/test-utils");
const { initJsPsych } = require("jspsych");
const TangramSelection = require("jspsych-plugin-tangram-selection");

// Presses, and the order of the eleven they leave: 30 and 2 deselected on the way.
const PRESSES = [3, 1, 2, 30, 4, 5, 6, 7, 11, 12, 13, 30, 21, 2, 2];
const SELECTED = [3, 1, 4, 5, 6, 7, 11, 12, 13, 21, 2];
const GIVEN = [2, 9, 4, 9, 6, 8, 12, 14, 16, 18, 22, 26, 29].map((picture, k) => ({ picture, time: 40 + 15 * k }));
const GIVEN_SELECTED = [2, 4, 6, 8, 12, 14, 16, 18, 22, 26, 29];

const frame = (display, n) => display.querySelector("#shape_" + String(n).padStart(3, "0"));

async function until(what, seconds = 10) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = what();
    if (value)
      return value;
    if (Date.now() > end)
      throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// A whole record whose own fields, and the trial's times, agree with the data.
function expectRecord(row) {
  const lines = row.record.split("\r\n");
  expect(lines).toHaveLength(19);
  expect(lines[14]).toBe("duration      :\t" + String(row.duration).padStart(7));
  expect(row.latwe + row.srednie + row.trudne).toBe(11);
  expect(new Set(row.selected).size).toBe(11);
  expect(row.board_shown + row.rt).toBe(row.duration);
  const times = row.presses.map((press) => press.time);
  expect(times).toEqual([...times].sort((a, b) => a - b));
  expect(times[times.length - 1]).toBeLessThanOrEqual(row.rt);
  for (const key of ["screen_no", "screen_x", "screen_y", "screen_fr", "duration", "latwe", "srednie", "trudne"])
    expect(typeof row[key]).toBe("number");
  for (const key of ["date", "time", "file", "soft", "soft_ver", "soft_date", "compname", "compmac", "username"])
    expect(typeof row[key]).toBe("string");
}

let errors;
beforeAll(() => TangramSelection.ready());
beforeEach(() => { errors = jest.spyOn(console, "error").mockImplementation(() => {}); });
afterEach(() => errors.mockRestore());

test("the data-only simulation finishes with the core's record, marked as simulated", async () => {
  const jsPsych = initJsPsych();
  jsPsych.data.addProperties({ participant: "SIM1" });
  const { expectFinished, getData } = await simulateTimeline([{ type: TangramSelection }], "data-only", {}, jsPsych);
  await expectFinished();
  const row = getData().values()[0];
  expectRecord(row);
  expect(row).toMatchObject({ trial_type: "tangram-selection", simulated: true, left: false, error: null,
                              compmac: "simulated", file: "SIM1" });
  expect(row.record.split("\r\n")[11]).toBe("compmac       :\tsimulated");
  expect(errors).not.toHaveBeenCalled();
});

describe.each([
  // Given presses and rt: the simulated clock's times exactly.
  ["data-only", { presses: GIVEN, rt: 900, board_shown: 20 }, { selected: GIVEN_SELECTED, board_shown: 20, rt: 900, duration: 920 }],
  // A given rt is kept, the random presses fitted before it.
  ["data-only", { rt: 2000 }, { rt: 2000 }],
  ["data-only", { selected: GIVEN_SELECTED }, { selected: GIVEN_SELECTED }],
  // Keys the simulation does not steer by go over the data, as jsPsych merges them.
  ["data-only", { presses: GIVEN, rt: 900, time_zone: "Test/Zone" }, { time_zone: "Test/Zone", rt: 900 }],
  ["visual", { presses: GIVEN.map((press) => ({ ...press, time: press.time / 4 })), rt: 120 }, { selected: GIVEN_SELECTED }],
  // A visual run's times are measured: "DALEJ >>" is pressed at the given rt.
  ["visual", { rt: 300 }, {}],
])("a %s simulation given %j", (mode, data, expected) => {
  test("ends with a record as given", async () => {
    const { finished, getData } = await simulateTimeline([{ type: TangramSelection, simulation_options: { data } }], mode);
    await finished;
    const row = getData().values()[0];
    expectRecord(row);
    expect(row).toMatchObject({ simulated: true, error: null, ...expected });
    if (data.rt)
      expect(row.rt).toBeGreaterThanOrEqual(data.rt);
    if (data.presses)
      expect(row.presses.map((press) => press.picture)).toEqual(data.presses.map((press) => press.picture));
  });
});

describe.each(["data-only", "visual"])("a %s simulation", (mode) => {
  test.each([
    [{ presses: GIVEN, rt: 100 }, "The simulated rt (100 ms) is not after the last press (220 ms)"],
    [{ presses: GIVEN, rt: 220 }, "The simulated rt (220 ms) is not after the last press (220 ms)"],
    [{ rt: "soon" }, 'The simulated rt is the text "soon"'],
    [{ selected: [1, 2, 3] }, "The simulated presses leave 3 pictures selected, not eleven."],
    [{ presses: [{ picture: 31, time: 5 }] }, "A simulated press needs a picture (1-30)"],
  ])("given %j is refused, saying why", async (data, words) => {
    const { finished, getData, displayElement } = await simulateTimeline(
      [{ type: TangramSelection, simulation_options: { data } }], mode);
    if (mode === "visual")
      await clickTarget(await until(() => displayElement.querySelector(".tangram-box button")));
    await finished;
    const row = getData().values()[0];
    expect(row.error.startsWith(words)).toBe(true);
    expect(row).toMatchObject({ record: null, left: false, simulated: true });
    expect(errors).toHaveBeenCalledWith("tangram-selection: " + row.error);
  });
});

test("test-utils' clicks on eleven frames and on the button finish the trial with those presses", async () => {
  const { displayElement, expectFinished, expectRunning, getData } = await startTimeline([
    { type: TangramSelection, prefix: "P07" }]);
  await until(() => frame(displayElement, 1));
  for (const n of PRESSES)
    await clickTarget(frame(displayElement, n));
  const button = displayElement.querySelector("#bt_dalej");
  expect(displayElement.querySelector("#lb_sel").textContent).toBe("11");
  expect(button.disabled).toBe(false);
  await expectRunning();
  await clickTarget(button);
  await until(() => getData().count() === 1);
  await expectFinished();
  const row = getData().values()[0];
  expectRecord(row);
  expect(row).toMatchObject({ selected: SELECTED, file: "P07", latwe: 7, srednie: 3, trudne: 1, simulated: false,
                              compmac: "" });
  expect(row.presses.map((press) => press.picture)).toEqual(PRESSES);
});

test("a mouse press then a click on one frame is one press; presses past the eleventh leave the button off", async () => {
  const { displayElement, expectRunning, jsPsych } = await startTimeline([{ type: TangramSelection }]);
  await until(() => frame(displayElement, 1));
  const target = frame(displayElement, 5);
  for (const type of ["mousedown", "mouseup", "click"])
    target.dispatchEvent(new MouseEvent(type, { bubbles: true }));
  expect(displayElement.querySelector("#lb_sel").textContent).toBe("1");
  for (let n = 6; n <= 17; n++)
    await clickTarget(frame(displayElement, n));
  const button = displayElement.querySelector("#bt_dalej");
  expect(displayElement.querySelector("#lb_sel").textContent).toBe("13");
  expect(button.disabled).toBe(true);
  await clickTarget(button);
  await expectRunning();
  jsPsych.abortExperiment();
});

const own = (n) => "pictures/tangram" + String(n).padStart(2, "0") + ".png";
const thirty = Array.from({ length: 30 }, (_, i) => own(i + 1));

describe.each([
  [{ pictures: thirty.slice(1) }, "The trial's pictures parameter holds 29 addresses"],
  [{ pictures: [...thirty, own(31)] }, "The trial's pictures parameter holds 31 addresses"],
  [{ pictures: 5 }, "The trial's pictures parameter is the number 5"],
  [{ pictures: thirty.map((_, i) => i + 1) }, "The trial's pictures parameter holds the number 1 at index 0"],
  [{ prefix: 12345 }, "The trial's prefix parameter is the number 12345"],
  [{ texts: { buton: "Next" } }, 'The trial\'s texts parameter names "buton"'],
  [{ texts: { toString: "x" } }, 'The trial\'s texts parameter names "toString"'],
  [{ texts: { button: 7 } }, "The trial's texts.button is the number 7"],
  [{ texts: "Next" }, 'The trial\'s texts parameter is the text "Next"'],
])("a trial given %j", (parameters, words) => {
  test("stops in a box and the console naming the parameter, then ends with its words", async () => {
    const { displayElement, expectFinished, expectRunning, getData } = await startTimeline([
      { type: TangramSelection, ...parameters }]);
    const ok = await until(() => displayElement.querySelector(".tangram-box button"));
    const shown = displayElement.querySelector(".tangram-box p").textContent;
    expect(shown.startsWith(words)).toBe(true);
    expect(errors).toHaveBeenCalledWith("tangram-selection: " + shown);
    await expectRunning();
    await clickTarget(ok);
    await expectFinished();
    expect(getData().values()[0]).toMatchObject({ error: shown, record: null, left: false });
  });

  test("stops a data-only simulation in the console", async () => {
    const { expectFinished, getData } = await simulateTimeline([{ type: TangramSelection, ...parameters }], "data-only");
    await expectFinished();
    const row = getData().values()[0];
    expect(row.error.startsWith(words)).toBe(true);
    expect(errors).toHaveBeenCalledWith("tangram-selection: " + row.error);
  });
});

test("the described data holds every key the trial gives", async () => {
  const { expectFinished, getData } = await simulateTimeline([{ type: TangramSelection }], "data-only");
  await expectFinished();
  const described = Object.keys(TangramSelection.info.data);
  const row = getData().values()[0];
  const own = Object.keys(row).filter((key) => !["trial_type", "trial_index", "time_elapsed", "plugin_version"].includes(key));
  expect(described.sort()).toEqual(own.sort());
});

describe.each([
  [{ prefix: "LAB-3" }, { subject: "P02" }, "LAB-3"],
  [{}, { participant: "A", subject_id: "B", participant_id: "C" }, "B"],
  [{}, { participant_id: "C", subject_id: "B", subject: "S" }, "S"],
  [{}, { participant_id: "C", participant: "A" }, "A"],
  [{}, { participant_id: 42 }, "42"],
  [{}, { subject: "K/7" }, "K/7"],
  [{ prefix: " a/b\\c:*?\t.~ " }, {}, " a/b\\c:*??.~ "],
])("a trial given %j in a timeline with %j", (parameters, properties, file) => {
  test("names the record's file " + JSON.stringify(file), async () => {
    const jsPsych = initJsPsych();
    jsPsych.data.addProperties(properties);
    const { expectFinished, getData } = await simulateTimeline([{ type: TangramSelection, ...parameters }],
                                                               "data-only", {}, jsPsych);
    await expectFinished();
    const row = getData().values()[0];
    expect(row.file).toBe(file);
    expect(row.record.split("\r\n")[2]).toBe("file          :\t" + file);
  });
});

test("without a participant's code the file is named from the start time", async () => {
  const { expectFinished, getData } = await simulateTimeline([{ type: TangramSelection }], "data-only");
  await expectFinished();
  const row = getData().values()[0];
  const named = /_(\d{4})(\d\d)(\d\d)_(\d\d)(\d\d)(\d\d)$/.exec(row.file);
  expect(named).not.toBeNull();
  expect(row.date).toBe(`${named[1]}.${named[2]}.${named[3]}`);
});

test("the offset from UTC and the zone are the participant's, the record's time local", async () => {
  const { expectFinished, getData } = await simulateTimeline([{ type: TangramSelection }], "data-only");
  await expectFinished();
  const row = getData().values()[0];
  // The zone may be named by its older alias.
  expect(row.utc_offset).toBe(330);
  expect(["Asia/Kolkata", "Asia/Calcutta"]).toContain(row.time_zone);
  const [hours, minutes] = row.time.split(":").map(Number);
  const utc = new Date();
  const local = (utc.getUTCHours() * 60 + utc.getUTCMinutes() + 330) % 1440;
  expect(Math.abs(hours * 60 + minutes - local) % 1439).toBeLessThanOrEqual(1);
});

test.each([[true, true], [false, false]])("with allow_leave %s Escape leaves: %s", async (allowed, leaves) => {
  const { displayElement, expectFinished, expectRunning, getData, jsPsych } = await startTimeline([
    { type: TangramSelection, allow_leave: allowed }]);
  await until(() => frame(displayElement, 1));
  await clickTarget(frame(displayElement, 4));
  await pressKey("Escape");
  if (!leaves) {
    await expectRunning();
    jsPsych.abortExperiment();
    return;
  }
  await until(() => getData().count() === 1);
  await expectFinished();
  expect(getData().values()[0]).toMatchObject({ left: true, record: null, rt: null, error: null, selected: [4] });
  expect(getData().values()[0].file).toBeUndefined();
});
