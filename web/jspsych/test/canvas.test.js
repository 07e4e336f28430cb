// Without jest-canvas-mock jsdom draws no canvas: the board says so rather than failing
// on its first picture.
test("a trial without canvases stops saying what is missing", async () => {
  const { clickTarget, startTimeline } = require("@jspsych/test-utils");
  const TangramSelection = require("jspsych-plugin-tangram-selection");
  const errors = jest.spyOn(console, "error").mockImplementation(() => {});
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = () => null;
  try {
    await TangramSelection.ready();
    const { displayElement, expectFinished, getData } = await startTimeline([{ type: TangramSelection }]);
    const end = Date.now() + 5000;
    while (!displayElement.querySelector(".tangram-box button") && Date.now() < end)
      await new Promise((resolve) => setTimeout(resolve, 5));
    await clickTarget(displayElement.querySelector(".tangram-box button"));
    await expectFinished();
    expect(getData().values()[0].error).toMatch(/^The board cannot be drawn here: .*jest-canvas-mock/);
  } finally {
    HTMLCanvasElement.prototype.getContext = getContext;
    errors.mockRestore();
  }
});
