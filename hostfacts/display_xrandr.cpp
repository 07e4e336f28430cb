/*
 * Asks the X server for an output's refresh rate in two steps: it finds the mode id of the
 * controller that drives the named output, then looks that id up in the mode list and works out
 * the rate from its timings. A failure on the way ends in 0. The display is opened first and so
 * closed last, after the resources read through it are freed.
 */
#include "display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <memory>

// The X server's own word on the mode the output shows; a toolkit's screen rate is
// no stand-in, since it reports a made-up 60 Hz when the mode has none.
std::int32_t OutputRefreshRate(const std::string& output)
{
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return 0;
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase))
        return 0;
    std::unique_ptr<XRRScreenResources, void (*)(XRRScreenResources*)> resources(
        XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())), XRRFreeScreenResources);
    if (!resources)
        return 0;
    RRMode modeId = None;
    for (int i = 0; i < resources->noutput && modeId == None; ++i) {
        std::unique_ptr<XRROutputInfo, void (*)(XRROutputInfo*)> info(
            XRRGetOutputInfo(display.get(), resources.get(), resources->outputs[i]), XRRFreeOutputInfo);
        // An output without a crtc is not showing a mode.
        if (!info || !info->crtc || output != std::string(info->name, static_cast<std::size_t>(info->nameLen)))
            continue;
        std::unique_ptr<XRRCrtcInfo, void (*)(XRRCrtcInfo*)> crtc(
            XRRGetCrtcInfo(display.get(), resources.get(), info->crtc), XRRFreeCrtcInfo);
        if (crtc)
            modeId = crtc->mode;
    }
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (mode.id != modeId)
            continue;
        // A 148.5 MHz clock over 2200 by 1125 dots gives 148500000 / 2475000 = 60.
        const double dotsPerFrame = double(mode.hTotal) * double(mode.vTotal);
        if (dotsPerFrame <= 0 || mode.dotClock == 0)
            return 0;
        // Rounded, not cut: 59.94 becomes 60.
        return static_cast<std::int32_t>(std::lround(double(mode.dotClock) / dotsPerFrame));
    }
    return 0;
}
