#pragma once

// The X probe: the screen the probe is made for, where the task puts things on it,
// its pixels read with XGetImage, and presses and keys made through XTest, like a
// participant's. No Xlib header here: its macros (Status, Bool, True) would rewrite
// names in the task's own headers.
#include "board.h"

#include <optional>

namespace probe {

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
inline const Point Panel = PanelOrigin(ScreenWidth, ScreenHeight);
// A panel spot that nothing covers, even with 600x600 pictures: left margin, label row.
inline const int PanelSpotX = Panel.x + 4;
inline const int PanelSpotY = Panel.y + 40;
// A window spot outside the panel, black from the window's first paint.
constexpr int WindowSpotX = 5;
constexpr int WindowSpotY = 5;
// Centre of "DALEJ >>".
inline const int ConfirmX = Panel.x + kConfirmButton.left + kConfirmButton.width / 2;
inline const int ConfirmY = Panel.y + kConfirmButton.top + kConfirmButton.height / 2;

constexpr unsigned long Black = 0x000000;
// A selected frame's outline as a pixel of the 24-bit screen.
constexpr unsigned long Green = (unsigned long) kGreen.red << 16 | (unsigned long) kGreen.green << 8 | kGreen.blue;
constexpr unsigned long White = 0xFFFFFF; // the root window (Xvfb -wr)
// The screen is 24-bit TrueColor (checked at start), so a pixel value is 0xRRGGBB.
constexpr unsigned long Unread = 0xFFFFFFFFul;

// Inside the outline on frame n's left edge, halfway down; and the frame's centre.
Point OutlineSpot(int n);
Point FrameCentre(int n);

// Opens $DISPLAY and checks that it is the screen the layout above is drawn for.
bool OpenDisplay();
void CloseDisplay();

unsigned long Pixel(int x, int y);
void Pause(long gapUs);
// Polls until the pixel has the colour; returns the moment it was first seen.
std::optional<double> WaitForPixel(Point p, unsigned long colour, double deadline, long gapUs);
// Whether the white root shows where the program's window and panel will be.
bool WaitForRoot(double timeoutMs);

void MovePointer(Point p);
void Button(bool down);
void PressEscape();
// Waits until the X server has taken every request sent.
void Sync();

} // namespace probe
