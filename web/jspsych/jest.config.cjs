// The plugin under jsPsych's own test harness: jest, jsdom, @jspsych/test-utils, with
// canvases mocked as canvas plugins' tests mock them. TANGRAM_PLUGIN is the built
// package's folder (build.mjs's OUT), imported by its name as a study imports it.
const path = require("node:path");

const plugin = process.env.TANGRAM_PLUGIN;
if (!plugin)
  throw new Error("set TANGRAM_PLUGIN to the built package's folder (node build.mjs SITE OUT)");

// A zone east of UTC by a part of an hour, so that the offset's sign and size both show;
// set here, before jest's workers start, as Node reads it once.
process.env.TZ = "Asia/Kolkata";

module.exports = {
  rootDir: __dirname,
  roots: ["<rootDir>/test"],
  testMatch: ["**/*.test.js"],
  testEnvironment: "jsdom",
  setupFiles: ["jest-canvas-mock"],
  moduleNameMapper: { "^jspsych-plugin-tangram-selection$": path.resolve(plugin) },
  // The package's own import of jspsych finds the one the tests use.
  modulePaths: ["<rootDir>/node_modules"],
};
