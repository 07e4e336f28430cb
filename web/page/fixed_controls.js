// The form's fixed controls, made from the core's layout as the desktop forms make
// theirs: the panel (hidden) with its backdrops, labels, count and button, every one at
// the designed form's pixel position.
"use strict";

class TangramControls {
  // element placed at bounds (in CSS pixels of its parent) and put in parent, if any.
  static Place(element, bounds, className, id, parent) {
    element.className = className;
    if (id)
      element.id = id;
    element.style.left = bounds.left + "px";
    element.style.top = bounds.top + "px";
    element.style.width = bounds.width + "px";
    element.style.height = bounds.height + "px";
    if (parent)
      parent.appendChild(element);
    return element;
  }

  // The panel and its controls, with the participant's texts in the labels and on the
  // button; font is the panel's CSS font, countColour the count's first colour.
  static Make(layout, texts, font, countColour) {
    const Place = TangramControls.Place;
    const pn_main = Place(document.createElement("div"), layout.panel, "pn_main", "pn_main");
    pn_main.style.font = font;
    for (const [i, bounds] of layout.backdrops.entries()) {
      const backdrop = Place(document.createElement("div"), bounds, "backdrop", "Shape" + (i + 1), pn_main);
      backdrop.style.border = layout.backdropEdgeWidth + "px solid " + layout.backdropEdge;
    }
    const labelTexts = [texts.easy, texts.medium, texts.hard, texts.prompt];
    for (const [i, label] of [...layout.labels, layout.count].entries()) {
      const shown = Place(document.createElement("p"), label.bounds, "label", label.name, pn_main);
      shown.textContent = labelTexts[i] ?? label.text;
      shown.style.fontWeight = label.bold ? "bold" : "normal";
      shown.style.textAlign = label.align;
    }
    const lb_sel = pn_main.querySelector("#lb_sel");
    lb_sel.style.color = countColour;
    const bt_dalej = Place(document.createElement("button"), layout.confirm, "bt_dalej", "bt_dalej", pn_main);
    bt_dalej.textContent = texts.button;
    bt_dalej.disabled = true;
    return { pn_main, lb_sel, bt_dalej };
  }
}

if (typeof module !== "undefined")
  module.exports = { TangramControls };
