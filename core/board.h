#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The stimulus board without any toolkit: where everything lies, which item is
// above which, and the selection. Front ends draw what it says and hand it presses.

struct Point {
    int x = 0;
    int y = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int right() const { return left + width; }    // one past the last column
    int bottom() const { return top + height; }   // one past the last row
    bool contains(Point p) const { return p.x >= left && p.x < right() && p.y >= top && p.y < bottom(); }
    // Whether the two share a pixel: rectangles that only touch along an edge do not,
    // nor does one without any pixel.
    bool overlaps(const Rect& other) const;
    bool operator==(const Rect&) const = default;
};

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

inline constexpr Colour kSilver { 192, 192, 192 };  // frame not selected
inline constexpr Colour kGreen { 0, 128, 0 };       // frame selected; the count at eleven
inline constexpr Colour kRed { 255, 0, 0 };         // the count otherwise

inline constexpr int kTileCount = 30;
inline constexpr int kTargetSelections = 11;
inline constexpr int kFramePenWidth = 4;

// The window as designed, kept only until start-up covers the monitor.
inline constexpr Rect kFormDesign { 414, 142, 838, 796 };
inline constexpr const char* kFormCaption = "Form1";
// The invisible square on the window itself whose press leaves the task.
inline constexpr Rect kShape4 { 0, 0, 65, 57 };
// The panel as designed; the board build moves it to the monitor's centre.
inline constexpr Rect kPanelDesign { 40, 32, 753, 705 };

// The panel's fixed children, relative to the panel, bottom to top.
struct FixedControl {
    const char* name;
    Rect bounds;
};
inline constexpr std::array<FixedControl, 3> kBackdrops { {
    { "Shape1", { 8, 16, 241, 625 } },
    { "Shape2", { 256, 16, 241, 625 } },
    { "Shape3", { 504, 16, 241, 625 } },
} };
// Each backdrop: a one-pixel black edge around a fill in the system's menu colour.
inline constexpr int kBackdropEdgeWidth = 1;
inline constexpr Colour kBackdropEdge { 0, 0, 0 };
enum class TextAlign { Left, Centre, Right };
struct FixedLabel {
    const char* name;
    Rect bounds;
    const char* text;  // UTF-8
    bool bold;
    TextAlign align;
};
inline constexpr std::array<FixedLabel, 4> kLabels { {
    { "Label1", { 16, 24, 225, 28 }, "\xC5\x81" "atwe", true, TextAlign::Centre },
    { "Label2", { 264, 24, 225, 28 }, "\xC5\x9A" "rednie", true, TextAlign::Centre },
    { "Label3", { 512, 24, 225, 28 }, "Trudne", true, TextAlign::Centre },
    { "Label4", { 88, 656, 345, 28 }, "Zaznacz 11 engram\xC3\xB3w.   Zaznaczy\xC5\x82" "es:", false, TextAlign::Right },
} };
inline constexpr FixedLabel kCountLabel { "lb_sel", { 440, 656, 33, 28 }, "0 ", true, TextAlign::Centre };
inline constexpr Rect kConfirmButton { 592, 656, 105, 33 };
inline constexpr const char* kConfirmCaption = "DALEJ >>";
inline constexpr const char* kBoardFontFamily = "Calibri";
inline constexpr int kBoardFontPixels = 23;
// Timer1's interval: the board is built at its first tick.
inline constexpr int kTimer1IntervalMs = 5;

// Where the panel goes on a monitor of that size, in window coordinates.
Point PanelOrigin(int monitorWidth, int monitorHeight);

// The panel in a window that may be smaller than the designed panel (a browser's): the
// whole panel drawn at scale (1 where it fits, less where it would not; never more),
// centred, its top-left corner at origin. Below kSmallestPanelScale a 100-pixel picture
// is under 50 pixels and the labels' text under 12: too small to judge the shapes by,
// so the panel is not shown at all.
inline constexpr double kSmallestPanelScale = 0.5;
struct PanelFit {
    double scale = 1.0;
    Point origin;
    bool legible = true;  // scale >= kSmallestPanelScale
};
PanelFit FitPanel(int windowWidth, int windowHeight);
// Shown instead of the panel while the window is too small for it (UTF-8).
inline constexpr const char* kPanelTooSmallText =
    "Okno jest za ma\xC5\x82" "e, aby pokaza\xC4\x87 zadanie. Powi\xC4\x99ksz okno przegl\xC4\x85" "darki lub obr\xC3\xB3\xC4\x87 ekran.";
// The point of the designed panel shown under a window pixel.
Point PanelPoint(Point windowPoint, const PanelFit& fit);
// The window pixels that show a rectangle of the designed panel, whole.
Rect WindowRect(const Rect& panelRect, const PanelFit& fit);

// An outline of pen pixels drawn inside bounds is never more than half of it wide or
// high, so that a tiny frame still shows what it frames.
int OutlineWidth(const Rect& bounds, int pen);

// Tiles and frames are numbered 1 to 30 down each column, columns left to right;
// 1-10 are the easy group, 11-20 medium, 21-30 hard.
int GroupOf(int n);  // 0, 1 or 2
// Top-left corner of tile n's cell, relative to the panel.
Point TileOrigin(int n);
// Bounds of frame n around a tile of the picture's size (0 by 0 with no picture).
Rect FrameBounds(int n, int pictureWidth, int pictureHeight);
std::string TileName(int n);      // picture_001 ...
std::string FrameName(int n);     // shape_001 ...
std::string StimulusPath(int n);  // tangram/tangram01.png ...

enum class ItemKind { Tile, Frame };
struct BoardItem {
    ItemKind kind;
    int n;
    Rect bounds;  // relative to the panel
};

// What a press at a point of the window lands on.
enum class PressTarget { Nothing, HiddenExit, Board };

class Board {
public:
    // Adds tile n with its picture's size (0 by 0 for none) and its frame above it;
    // tiles come in order 1 to 30, each later item above all earlier ones.
    void AddTile(int n, int pictureWidth, int pictureHeight);

    // Bottom to top, in creation order.
    const std::vector<BoardItem>& items() const { return m_items; }
    // The topmost item holding a point of the panel.
    std::optional<std::size_t> itemAt(Point panelPoint) const;

    // A press on an item: a frame toggles, a tile changes nothing.
    void press(std::size_t item);

    bool selected(int n) const { return m_selected[n]; }
    Colour outline(int n) const { return m_selected[n] ? kGreen : kSilver; }
    int selectedCount() const { return m_selectedCount; }
    // The confirm button is enabled exactly when this holds.
    bool confirmable() const { return m_selectedCount == kTargetSelections; }
    Colour countColour() const { return confirmable() ? kGreen : kRed; }
    // The count label's text: "0 " until the first press, then the count.
    std::string countText() const;
    // Selected frames among 1-10, 11-20 and 21-30.
    std::array<int, 3> groupCounts() const;

private:
    std::vector<BoardItem> m_items;
    std::array<bool, kTileCount + 1> m_selected {};
    int m_selectedCount = 0;
    bool m_pressed = false;
};

// Where a press at a window point lands, the panel placed (and scaled) as fit says;
// the panel, once shown, lies above the hidden square wherever they overlap.
PressTarget WindowPressTarget(Point windowPoint, bool panelShown, const PanelFit& fit);

// The panel with its top-left corner at origin, in the designed size.
Rect PanelAt(Point origin);
// The panel's rectangle on a monitor of that size, in window coordinates: where
// PanelOrigin puts it. Parts may lie off the monitor when it is smaller than the panel.
Rect PanelOnMonitor(int monitorWidth, int monitorHeight);
