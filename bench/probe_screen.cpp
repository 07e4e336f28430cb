/*
 * Reads single pixels from the root window and injects pointer, button and key events through
 * XTest, all over one Xlib connection. OpenDisplay has to return true before the rest is called,
 * since it sets the display and root they rely on. A press is timed by moving the pointer,
 * pressing, and polling with WaitForPixel until the expected colour shows.
 */
#include "probe_screen.h"

#include "probe_clock.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>

namespace probe {
namespace {

Display* display = nullptr;
Window root = 0;

// Frame n (1..30) on the screen, around a picture of 100x100: only that set is pressed.
Rect FrameOnScreen(int n)
{
    constexpr int PictureSide = 100;
    Rect frame = FrameBounds(n, PictureSide, PictureSide);
    // FrameBounds counts from the panel's corner; adding the panel's origin gives screen
    // coordinates.
    frame.left += Panel.x;
    frame.top += Panel.y;
    return frame;
}

} // namespace

Point OutlineSpot(int n)
{
    const Rect frame = FrameOnScreen(n);
    return { frame.left + 1, frame.top + frame.height / 2 };
}

Point FrameCentre(int n)
{
    const Rect frame = FrameOnScreen(n);
    return { frame.left + frame.width / 2, frame.top + frame.height / 2 };
}

unsigned long Pixel(int x, int y)
{
    // Reading the root also takes in the windows shown on it. A failed read gives Unread, which
    // has bits above the low 24 and so equals no colour.
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return Unread;
    const unsigned long rgb = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return rgb;
}

void Pause(long gapUs)
{
    if (gapUs > 0)
        usleep(useconds_t(gapUs));
}

std::optional<double> WaitForPixel(Point p, unsigned long colour, double deadline, long gapUs)
{
    while (NowMs() < deadline) {
        // The time is taken after the read, so it can trail the change by about one gap plus a
        // read.
        if (Pixel(p.x, p.y) == colour)
            return NowMs();
        Pause(gapUs);
    }
    return std::nullopt;
}

void MovePointer(Point p)
{
    XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime);
    // The server has handled the move before this returns, so a press sent next lands at p.
    XSync(display, False);
}

void Button(bool down)
{
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    // Flushed, not synced, so a caller timing the press does not wait for a round trip.
    XFlush(display);
}

void PressEscape()
{
    const KeyCode code = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

bool OpenDisplay()
{
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "probe: cannot open the display\n");
        return false;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "probe: the X server has no XTEST extension\n");
        return false;
    }
    root = DefaultRootWindow(display);
    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // Pixel's values are compared as 0xRRGGBB, which needs this depth and these masks.
    if (DefaultDepth(display, DefaultScreen(display)) != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00
        || visual->blue_mask != 0xFF) {
        std::fprintf(stderr, "probe: the screen must be 24-bit TrueColor\n");
        return false;
    }
    // The panel's origin and the spots are computed from these constants, so another size would
    // put them in the wrong place.
    if (DisplayWidth(display, DefaultScreen(display)) != ScreenWidth
        || DisplayHeight(display, DefaultScreen(display)) != ScreenHeight) {
        std::fprintf(stderr, "probe: the screen must be %dx%d\n", ScreenWidth, ScreenHeight);
        return false;
    }
    return true;
}

void CloseDisplay()
{
    XCloseDisplay(display);
}

void Sync()
{
    XSync(display, False);
}

bool WaitForRoot(double timeoutMs)
{
    const double deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        if (Pixel(WindowSpotX, WindowSpotY) == White && Pixel(PanelSpotX, PanelSpotY) == White)
            return true;
        usleep(2000);
    }
    return false;
}

} // namespace probe
