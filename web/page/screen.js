// What the page shows and knows of the screen beside the board: the participant's
// texts, its message box (modal, as a desktop's), its lines of text, the monitor and
// its refresh rate.
"use strict";

class TangramScreen {
  // The texts the participant reads, by name, as given over the defaults; only texts
  // count, anything else keeps the default.
  static Texts(layout, given) {
    const [easy, medium, hard, prompt] = layout?.labels.map((label) => label.text) ?? [];
    const texts = { easy, medium, hard, prompt, button: layout?.confirmCaption,
                    start: "Naci\u015bnij w dowolnym miejscu, aby rozpocz\u0105\u0107.",
                    loading: "Wczytywanie obrazk\u00f3w\u2026", loading_task: "Wczytywanie zadania\u2026",
                    too_small: layout?.tooSmallText,
                    box_title: "Error", box_button: "OK" };
    for (const [name, text] of Object.entries(given ?? {})) {
      if (name in texts && typeof text === "string")
        texts[name] = text;
    }
    return texts;
  }

  // Where a press must go no further (a box, a button of the page's own).
  static Stop(element) {
    for (const type of ["pointerdown", "mousedown"])
      element.addEventListener(type, (event) => event.stopPropagation());
  }

  // The box's shade over the page, to be put in place, and its button.
  static Box(title, message, button) {
    const shade = document.createElement("div");
    shade.className = "tangram-box-shade";
    shade.setAttribute("role", "alertdialog");
    const box = document.createElement("div");
    box.className = "tangram-box";
    const heading = document.createElement("h1");
    heading.textContent = title;
    const text = document.createElement("p");
    text.textContent = message;
    const row = document.createElement("div");
    const ok = document.createElement("button");
    ok.textContent = button;
    row.appendChild(ok);
    box.append(heading, text, row);
    shade.appendChild(box);
    TangramScreen.Stop(shade);
    return { shade, ok };
  }

  // A line of text put in parent.
  static Line(parent, className, id, text) {
    const line = document.createElement("p");
    line.className = className;
    line.id = id;
    line.textContent = text;
    parent.appendChild(line);
    return line;
  }

  // The monitor for the record, in device pixels as a desktop program sees it.
  static Monitor(refreshRate) {
    const ratio = window.devicePixelRatio || 1;
    return { width: Math.round(screen.width * ratio), height: Math.round(screen.height * ratio), refreshRate };
  }

  // The refresh rate from frames' spacing over a second's worth of frames, while
  // nothing else is drawn; 0 where it cannot be told.
  static RefreshRate() {
    return new Promise((resolve) => {
      const times = [];
      const step = (time) => {
        times.push(time);
        if (times.length < 61) {
          requestAnimationFrame(step);
          return;
        }
        const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
        const median = gaps[gaps.length >> 1];
        resolve(median > 0 ? Math.round(1000 / median) : 0);
      };
      requestAnimationFrame(step);
    });
  }
}

if (typeof module !== "undefined")
  module.exports = { TangramScreen };
