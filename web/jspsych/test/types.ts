// The package's declarations as a TypeScript study meets them: its parameters, its data
// and its static members; tsc --noEmit fails where they do not describe the plugin.
import { initJsPsych, TrialType } from "jspsych";
import jsPsychTangramSelection, { TangramSelectionData, TangramTexts } from "jspsych-plugin-tangram-selection";

const texts: TangramTexts = { button: "NEXT >>", loading_task: "Loading" };
const trial: Partial<TrialType<typeof jsPsychTangramSelection.info>> = { pictures: "pictures/", prefix: "P01", texts };
jsPsychTangramSelection.files = "tangram-selection/";
const ready: Promise<void> = jsPsychTangramSelection.ready();

const jsPsych = initJsPsych();
jsPsych.run([{ type: jsPsychTangramSelection, ...trial }]);
const rows = jsPsych.data.get().filter({ trial_type: "tangram-selection" }).values() as TangramSelectionData[];
const counts: number | undefined = rows[0]?.latwe;
const first: number | undefined = rows[0]?.presses[0]?.picture;
void [ready, counts, first];
