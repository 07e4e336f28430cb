// Read while the plugin's script runs: later there is no current script to ask.
export const scriptURL = typeof document !== "undefined" ? document.currentScript?.src : undefined;
