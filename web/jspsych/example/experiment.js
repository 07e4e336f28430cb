// An example session: the pictures preloaded, full screen, instructions, the tangram
// trial, one question, and the data saved as CSV. index.html?participant=P01 gives the
// participant's code, which becomes the record's file value.
const jsPsych = initJsPsych({
  on_finish: () => {
    const code = jsPsych.data.get().values()[0]?.participant ?? "session";
    jsPsych.data.get().localSave("csv", "tangram_" + code + ".csv");
  },
});

const participant = jsPsych.data.getURLVariable("participant");
if (participant)
  jsPsych.data.addProperties({ participant });

// The package's sample pictures; give the trial's pictures parameter your own folder
// and list that folder's files here instead.
const pictures = "../dist/tangram/";
const pictureFiles = [];
for (let n = 1; n <= 30; n++)
  pictureFiles.push(pictures + "tangram" + String(n).padStart(2, "0") + ".png");

jsPsych.run([
  { type: jsPsychPreload, images: pictureFiles },
  {
    type: jsPsychFullscreen,
    fullscreen_mode: true,
    message: "<p>The experiment runs in full screen.</p>",
    button_label: "Full screen",
  },
  {
    type: jsPsychHtmlButtonResponse,
    stimulus: "<p>You will see thirty pictures.</p>"
      + "<p>Select exactly eleven of them by clicking them, then press <b>DALEJ &gt;&gt;</b>.</p>",
    choices: ["Start"],
  },
  { type: jsPsychTangramSelection, pictures },
  {
    type: jsPsychSurveyText,
    questions: [{ prompt: "How did you choose the pictures?", name: "strategy", rows: 3 }],
  },
  { type: jsPsychFullscreen, fullscreen_mode: false },
]);
