// Builds the package's folder with esbuild from the plugin (src/), the page's form and
// the page's built folder (the core, the stylesheet, the fonts and the sample
// pictures): the plugin in jsPsych's three builds, a script for a <script> tag, an ES
// module and a CommonJS module for Node.js (jest with jsdom), each a bundle of the
// plugin, the page's form and the host it runs in.
//   node build.mjs SITE OUT [LICENCE]
import { copyFileSync, cpSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import * as esbuild from "esbuild";

const [site, out, licence] = process.argv.slice(2);
if (!site || !out) {
  console.error("usage: node build.mjs SITE OUT [LICENCE]");
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const manifest = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
// The form's scripts, in the order the page loads them: one scope, as on the page.
const FORM = ["screen.js", "pictures.js", "fixed_controls.js", "Unit1.js"];

// What the core says, run here under node: the record's fields ({ key, number } in
// record order), for the trial's data and its description, and the board's pictures
// ({ tileCount, targetSelections, pictureFiles }), for the parameters' and simulation's
// checks before the core has loaded.
const core = await createRequire(import.meta.url)(resolve(site, "tangram-core.js"))({
  wasmBinary: new Uint8Array(readFileSync(join(site, "tangram-core.wasm"))) });
const layout = core.Layout();
const facts = {
  "tangram-record-fields": core.RecordKeys(),
  "tangram-board": { tileCount: layout.tileCount, targetSelections: layout.targetSelections,
                     pictureFiles: layout.pictureFiles },
};

function Fields() {
  return {
    name: "tangram-core-facts",
    setup(build) {
      build.onResolve({ filter: /^tangram-(record-fields|board)$/ }, (args) => ({ path: args.path, namespace: "tangram-core-facts" }));
      build.onLoad({ filter: /.*/, namespace: "tangram-core-facts" }, (args) => ({
        contents: JSON.stringify(facts[args.path]), loader: "json" }));
    },
  };
}

// The page's form as one module; its pictures are fetched by the host's fetch.
function Form() {
  return {
    name: "tangram-form",
    setup(build) {
      build.onResolve({ filter: /^tangram-form$/ }, () => ({ path: "form", namespace: "tangram-form" }));
      build.onLoad({ filter: /.*/, namespace: "tangram-form" }, () => ({
        // Their CommonJS export lines see no module: the bundle's own is not theirs.
        contents: 'import { fetch } from "tangram-host";\nconst module = undefined;\n'
          + FORM.map((file) => readFileSync(join(site, file), "utf8")).join("\n")
          + "\nexport { TangramForm, TangramScreen };\n",
        resolveDir: join(here, "src"),
        loader: "js",
      }));
    },
  };
}

// host: the host's file in src/; script: how the plugin's own address is known; jspsych:
// where jsPsych comes from (a global for a script tag, an import otherwise).
function Host(host, script, globalJsPsych) {
  return {
    name: "tangram-host",
    setup(build) {
      build.onResolve({ filter: /^tangram-host$/ }, () => ({ path: join(here, "src", host) }));
      build.onResolve({ filter: /^tangram-script-url$/ }, () => ({ path: join(here, "src", script) }));
      if (globalJsPsych) {
        build.onResolve({ filter: /^jspsych$/ }, () => ({ path: "jspsych", namespace: "global-jspsych" }));
        build.onLoad({ filter: /.*/, namespace: "global-jspsych" }, () => ({
          contents: "module.exports = jsPsychModule;", loader: "js" }));
      }
    },
  };
}

const dist = join(out, "dist");
const banner = `/* ${manifest.name} ${manifest.version}: the tangram selection task as a jsPsych plugin. */`;
const common = {
  entryPoints: [join(here, "src", "index.js")],
  bundle: true,
  banner: { js: banner },
  target: "es2022",
  legalComments: "none",
  logLevel: "warning",
};
await Promise.all([
  esbuild.build({
    ...common, format: "iife", globalName: "jsPsychTangramSelection", platform: "browser", minify: true,
    footer: { js: "jsPsychTangramSelection = jsPsychTangramSelection.default;" },
    plugins: [Fields(), Form(), Host("host-browser.js", "script-url-classic.js", true)],
    outfile: join(dist, "index.browser.js"),
  }),
  esbuild.build({
    ...common, format: "esm", platform: "browser", external: ["jspsych"],
    plugins: [Fields(), Form(), Host("host-browser.js", "script-url-module.js", false)],
    outfile: join(dist, "index.js"),
  }),
  esbuild.build({
    ...common, format: "cjs", platform: "node", external: ["jspsych"],
    // require() gives the plugin itself, as jsPsych's own plugins' CommonJS builds do.
    footer: { js: "module.exports = Object.assign(module.exports.default, { default: module.exports.default });" },
    plugins: [Fields(), Form(), Host("host-node.js", "script-url-module.js", false)],
    outfile: join(dist, "index.cjs"),
  }),
]);

mkdirSync(join(dist, "fonts"), { recursive: true });
mkdirSync(join(dist, "tangram"), { recursive: true });
copyFileSync(join(here, "src", "index.d.ts"), join(dist, "index.d.ts"));
for (const file of ["tangram-core.js", "tangram-core.wasm", "Unit1.css"])
  copyFileSync(join(site, file), join(dist, file));
// The same core for Node.js's require, in a package whose .js files are modules.
copyFileSync(join(site, "tangram-core.js"), join(dist, "tangram-core.cjs"));
for (const file of readdirSync(join(site, "fonts")))
  copyFileSync(join(site, "fonts", file), join(dist, "fonts", file));
const samples = readdirSync(join(site, "tangram")).filter((file) => /^tangram\d\d\.png$/.test(file));
if (samples.length !== 30)
  throw new Error(`${site}/tangram holds ${samples.length} sample pictures, not 30`);
for (const file of samples)
  copyFileSync(join(site, "tangram", file), join(dist, "tangram", file));
cpSync(join(here, "example"), join(out, "example"), { recursive: true });
copyFileSync(join(here, "README.md"), join(out, "README.md"));
// The package as published: what the study installs, without the tools that build and test it.
const { devDependencies, scripts, ...published } = manifest;
writeFileSync(join(out, "package.json"), JSON.stringify(published, null, 2) + "\n");
if (licence)
  copyFileSync(licence, join(out, "LICENCE.txt"));
