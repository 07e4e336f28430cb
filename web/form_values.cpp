/*
 * Builds plain JavaScript objects through emscripten's val from the form's constants and a press's
 * outcome, and maps browser key names to the task's keys. Layout gathers the constants into one
 * object, nesting rectangles, labels and CSS colours made by the smaller helpers; AnswerValue uses
 * the same colour helper for a single press. CopiedStimuli stays in C++ and duplicates pictures
 * along with their pixel buffers. Nothing is kept between calls, so each result depends on the
 * arguments and constants alone.
 */
#include "form_values.h"

#include "result_record.h"
#include "whole_file.h"

#include <cstdlib>
#include <cstring>

using emscripten::val;

val RectValue(const Rect& bounds)
{
    val rect = val::object();
    rect.set("left", bounds.left);
    rect.set("top", bounds.top);
    rect.set("width", bounds.width);
    rect.set("height", bounds.height);
    return rect;
}

namespace {

const char* AlignName(TextAlign align)
{
    switch (align) {
    case TextAlign::Left: return "left";
    case TextAlign::Right: return "right";
    case TextAlign::Centre: break;
    }
    // Centre breaks out of the switch to here, as would a value outside the enumerators, so a
    // string always comes back.
    return "center";
}

val LabelValue(const FixedLabel& label)
{
    val shown = val::object();
    shown.set("name", std::string(label.name));
    shown.set("bounds", RectValue(label.bounds));
    shown.set("text", std::string(label.text));
    shown.set("bold", label.bold);
    shown.set("align", std::string(AlignName(label.align)));
    return shown;
}

} // namespace

std::string CssColour(Colour colour)
{
    return "rgb(" + std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", "
        + std::to_string(colour.blue) + ")";
}

FormKey KeyOf(const std::string& key)
{
    // The match is exact and case-sensitive; older browsers report Esc and Spacebar for these two
    // keys.
    if (key == "Escape" || key == "Esc")
        return FormKey::Escape;
    if (key == "Tab")
        return FormKey::Tab;
    if (key == "Enter")
        return FormKey::Enter;
    if (key == " " || key == "Spacebar")
        return FormKey::Space;
    return FormKey::Other;
}

val AnswerValue(const PressAnswer& answer)
{
    val shown = val::object();
    shown.set("result", answer.result);
    // Any other result yields an object with result alone, so the script must check it before
    // reading the fields below.
    if (answer.result != PressResult::Pressed)
        return shown;
    shown.set("picture", answer.picture);
    shown.set("toggled", answer.toggled);
    shown.set("selected", answer.selected);
    shown.set("outline", CssColour(answer.outline));
    shown.set("countText", answer.countText);
    shown.set("countColour", CssColour(answer.countColour));
    shown.set("confirmable", answer.confirmable);
    return shown;
}

Stimuli CopiedStimuli(const Stimuli& from)
{
    Stimuli copy {};
    for (std::size_t n = 0; n < from.size(); ++n) {
        copy[n].status = from[n].status;
        copy[n].reason = from[n].reason;
        const Picture& picture = from[n].value;
        Picture& to = copy[n].value;
        to.width = picture.width;
        to.height = picture.height;
        to.transparentPixels = picture.transparentPixels;
        to.transparentShows = picture.transparentShows;
        // A picture without pixels keeps a null buffer in the copy, though its sizes, status and
        // reason still carry over.
        if (picture.pixels) {
            const auto bytes = static_cast<std::size_t>(picture.bytes());
            // malloc returns null instead of throwing, so running out of memory costs this one
            // picture and the loop goes on to the next.
            to.pixels.reset(static_cast<std::uint32_t*>(std::malloc(bytes)));
            if (to.pixels)
                std::memcpy(to.pixels.get(), picture.pixels.get(), bytes);
            else
                copy[n] = { PictureStatus::TooLarge, {}, "there is no memory left for it" };
        }
    }
    return copy;
}

val Layout()
{
    val layout = val::object();
    layout.set("panel", RectValue(kPanelDesign));
    layout.set("shape4", RectValue(kShape4));
    val backdrops = val::array();
    for (const FixedControl& backdrop : kBackdrops)
        backdrops.call<void>("push", RectValue(backdrop.bounds));
    layout.set("backdrops", backdrops);
    layout.set("backdropEdgeWidth", kBackdropEdgeWidth);
    layout.set("backdropEdge", CssColour(kBackdropEdge));
    val labels = val::array();
    for (const FixedLabel& label : kLabels)
        labels.call<void>("push", LabelValue(label));
    layout.set("labels", labels);
    layout.set("count", LabelValue(kCountLabel));
    layout.set("confirm", RectValue(kConfirmButton));
    layout.set("confirmCaption", std::string(kConfirmCaption));
    layout.set("fontPixels", kBoardFontPixels);
    layout.set("timerMs", kTimer1IntervalMs);
    layout.set("tileCount", kTileCount);
    layout.set("targetSelections", kTargetSelections);
    // Cuts after the last slash: a/b.bmp gives a/ here and b.bmp in pictureFiles. Joining the two
    // restores a path only while every picture shares the first one's folder.
    layout.set("picturePath", StimulusPath(1).substr(0, StimulusPath(1).rfind('/') + 1));
    val pictureFiles = val::array();
    // Pictures count from 1 but the array from 0, so picture n is at index n - 1.
    for (int n = 1; n <= kTileCount; ++n) {
        const std::string path = StimulusPath(n);
        pictureFiles.call<void>("push", path.substr(path.rfind('/') + 1));
    }
    layout.set("pictureFiles", pictureFiles);
    layout.set("tooSmallText", std::string(kPanelTooSmallText));
    // A body the page reads is refused past the size a file is read to on the desktop.
    layout.set("largestFileBytes", double(kLargestFileBytes));
    layout.set("fileTooLarge", "the file is too large for a picture (over " + MegabytesText(kLargestFileBytes) + ")");
    return layout;
}
