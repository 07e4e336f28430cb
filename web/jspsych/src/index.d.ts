// The plugin's parameters and data for TypeScript, as jsPsych 8's own plugins declare theirs.
import { JsPsych, JsPsychPlugin, ParameterType, PluginInfo, TrialType } from "jspsych";

declare const info: {
  readonly name: "tangram-selection";
  readonly version: string;
  readonly parameters: {
    /** The thirty pictures' addresses in order (1-10 easy, 11-20 medium, 21-30 hard), or a folder's
     * address holding tangram01.png ... tangram30.png; null: the package's sample pictures. */
    readonly pictures: { readonly type: ParameterType.IMAGE; readonly default: string | string[] | null };
    /** The record's file value; null: the participant's code, or one made from the start time. */
    readonly prefix: { readonly type: ParameterType.STRING; readonly default: string | null };
    /** Whether Escape and the hidden top-left corner end the trial without a record. */
    readonly allow_leave: { readonly type: ParameterType.BOOL; readonly default: boolean };
    /** The participant's texts by name in place of the Polish ones. */
    readonly texts: { readonly type: ParameterType.OBJECT; readonly default: TangramTexts };
  };
  readonly data: NonNullable<PluginInfo["data"]>;
};

type Info = typeof info;

/** The texts a trial may give; any left out keep the Polish ones. */
export interface TangramTexts {
  easy?: string;
  medium?: string;
  hard?: string;
  prompt?: string;
  button?: string;
  start?: string;
  loading?: string;
  loading_task?: string;
  too_small?: string;
  box_title?: string;
  box_button?: string;
}

/** One press on a picture that changed the selection. */
export interface TangramPress {
  picture: number;
  selected: boolean;
  /** Milliseconds since the board's first frame. */
  time: number;
}

/** The trial's data; the record's fields are absent when no record was made. */
export interface TangramSelectionData {
  trial_type: "tangram-selection";
  record: string | null;
  date?: string;
  time?: string;
  file?: string;
  soft?: string;
  soft_ver?: string;
  soft_date?: string;
  screen_no?: number;
  screen_x?: number;
  screen_y?: number;
  screen_fr?: number;
  compname?: string;
  compmac?: string;
  username?: string;
  duration?: number;
  latwe?: number;
  srednie?: number;
  trudne?: number;
  utc_offset: number | null;
  time_zone: string | null;
  simulated: boolean;
  rt: number | null;
  board_shown: number | null;
  board_scale: number | null;
  selected: number[];
  presses: TangramPress[];
  left: boolean;
  error: string | null;
}

/** What simulation_options.data may give the plugin's simulation. */
export interface TangramSimulationData extends Partial<Omit<TangramSelectionData, "presses">> {
  presses?: { picture: number; time: number }[];
  selected?: number[];
  board_shown?: number;
  rt?: number;
}

declare class TangramSelectionPlugin implements JsPsychPlugin<Info> {
  static info: Info;
  /** Resolves once the task's core has loaded; rejects saying why it cannot. */
  static ready(): Promise<void>;
  /** The address of the folder holding the package's dist/ files. */
  static files: string | null;
  constructor(jsPsych: JsPsych);
  trial(display_element: HTMLElement, trial: TrialType<Info>): void;
  simulate(trial: TrialType<Info>, simulation_mode: "data-only" | "visual", simulation_options: any,
           load_callback: () => void): void;
}

export default TangramSelectionPlugin;
