// Assembles the package's folder from the built site (the page's form, the core, the
// stylesheet, the fonts and the sample pictures) and this folder (the plugin, the
// documentation, the example): no bundler, only the two wrappers jsPsych's own plugins
// come in.
//   node build.mjs SITE OUT [LICENCE]
import { copyFileSync, cpSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [site, out, licence] = process.argv.slice(2);
if (!site || !out) {
  console.error("usage: node build.mjs SITE OUT [LICENCE]");
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const manifest = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
// Whole-line comments stay in the sources: what a study serves is smaller without them.
const served = (text) => text.split("\n").filter((line) => !/^\s*\/\//.test(line)).join("\n");
// The form and the parts of the page it draws with, in the order the page loads them.
const form = ["screen.js", "pictures.js", "fixed_controls.js", "Unit1.js"]
  .map((file) => served(readFileSync(join(site, file), "utf8"))).join("\n");
const plugin = served(readFileSync(join(here, "src", "plugin.js"), "utf8"));

// The form's scripts keep their own scope: their CommonJS export lines see no module.
const body = `const TForm1 = (function (module) {
${form}
return TForm1;
})(undefined);

${plugin}`;
const banner = `/* ${manifest.name} ${manifest.version}: the tangram selection task as a jsPsych plugin. */\n`;

const browser = `${banner}var jsPsychTangramSelection = (function (jspsych) {
"use strict";
const { ParameterType } = jspsych;
const version = ${JSON.stringify(manifest.version)};
// Read while this script runs: later there is no current script to ask.
const scriptBase = new URL(".", document.currentScript.src);

${body}
return TangramSelectionPlugin;
})(jsPsychModule);
`;

const module = `${banner}import { ParameterType } from "jspsych";

const version = ${JSON.stringify(manifest.version)};
const scriptBase = new URL(".", import.meta.url);

${body}
export { TangramSelectionPlugin as default };
`;

const dist = join(out, "dist");
mkdirSync(join(dist, "fonts"), { recursive: true });
mkdirSync(join(dist, "tangram"), { recursive: true });
writeFileSync(join(dist, "index.browser.js"), browser);
writeFileSync(join(dist, "index.js"), module);
for (const file of ["tangram-core.js", "tangram-core.wasm", "Unit1.css"])
  copyFileSync(join(site, file), join(dist, file));
for (const file of readdirSync(join(site, "fonts")))
  copyFileSync(join(site, "fonts", file), join(dist, "fonts", file));
const samples = readdirSync(join(site, "tangram")).filter((file) => /^tangram\d\d\.png$/.test(file));
if (samples.length !== 30)
  throw new Error(`${site}/tangram holds ${samples.length} sample pictures, not 30`);
for (const file of samples)
  copyFileSync(join(site, "tangram", file), join(dist, "tangram", file));
cpSync(join(here, "example"), join(out, "example"), { recursive: true });
copyFileSync(join(here, "README.md"), join(out, "README.md"));
copyFileSync(join(here, "package.json"), join(out, "package.json"));
if (licence)
  copyFileSync(licence, join(out, "LICENCE.txt"));
