export const scriptURL = import.meta.url;
