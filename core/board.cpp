/*
 * Works out the board's geometry and keeps its selection, without drawing anything. Positions are
 * computed in the designed panel's own pixels; FitPanel then gives the scale and origin that
 * PanelPoint and WindowRect use to convert between window and panel. A press goes through
 * WindowPressTarget, then PanelPoint, then Board::itemAt, whose index Board::press takes. The
 * order of AddTile calls matters, because the position in the item list decides what lies on top.
 */
#include "board.h"

#include "general.h"

#include <algorithm>
#include <cmath>

namespace {

// Each difficulty group after the first starts 30 pixels further right.
constexpr int kGroupGap = 30;
constexpr int kCellPitch = 110;
constexpr int kGridLeft = 20;
constexpr int kGridTop = 70;
constexpr int kRows = 5;
// A frame narrower or lower than this has no picture worth the name around it; it
// takes the size of a frame around a 100 by 100 picture instead.
constexpr int kSmallestFrame = 20;
constexpr int kEmptyFrame = 108;

} // namespace

Point PanelOrigin(int monitorWidth, int monitorHeight)
{
    // Each side is halved before subtracting, so a 1920 by 1080 monitor gives 960 - 376 = 584 and
    // 540 - 352 = 188. A monitor smaller than the panel gives negative coordinates.
    return { monitorWidth / 2 - kPanelDesign.width / 2, monitorHeight / 2 - kPanelDesign.height / 2 };
}

PanelFit FitPanel(int windowWidth, int windowHeight)
{
    PanelFit fit;
    // The tighter side decides: a 600 by 705 window gets 600 / 753, about 0.797, which puts the
    // origin at (0, 71).
    fit.scale = std::min({ 1.0, double(windowWidth) / kPanelDesign.width, double(windowHeight) / kPanelDesign.height });
    if (fit.scale >= 1.0) {
        fit.scale = 1.0;
        fit.origin = PanelOrigin(windowWidth, windowHeight);
    } else {
        fit.scale = std::max(fit.scale, 0.0);
        // The side that decides fits exactly: rounding must not put it a pixel outside.
        fit.origin = { std::max(0, int(std::floor((windowWidth - kPanelDesign.width * fit.scale) / 2))),
                       std::max(0, int(std::floor((windowHeight - kPanelDesign.height * fit.scale) / 2))) };
    }
    fit.legible = fit.scale >= kSmallestPanelScale;
    return fit;
}

Point PanelPoint(Point windowPoint, const PanelFit& fit)
{
    // Avoids dividing by zero; (-1, -1) lies outside the panel, so it hits nothing.
    if (fit.scale <= 0)
        return { -1, -1 };
    // The pixel's centre, carried back through the scale.
    return { int(std::floor((windowPoint.x - fit.origin.x + 0.5) / fit.scale)),
             int(std::floor((windowPoint.y - fit.origin.y + 0.5) / fit.scale)) };
}

Rect WindowRect(const Rect& panelRect, const PanelFit& fit)
{
    // Near edges round down and far edges up, so a partly covered pixel is included. At scale 0.5,
    // panel columns 15 to 17 become window columns 7 and 8.
    const int left = fit.origin.x + int(std::floor(panelRect.left * fit.scale));
    const int top = fit.origin.y + int(std::floor(panelRect.top * fit.scale));
    const int right = fit.origin.x + int(std::ceil(panelRect.right() * fit.scale));
    const int bottom = fit.origin.y + int(std::ceil(panelRect.bottom() * fit.scale));
    return { left, top, right - left, bottom - top };
}

int OutlineWidth(const Rect& bounds, int pen)
{
    // A pen of 4 in bounds 5 wide and 40 high gives 2.
    return std::max(0, std::min({ pen, bounds.width / 2, bounds.height / 2 }));
}

int GroupOf(int n)
{
    return (n - 1) / 10;
}

Point TileOrigin(int n)
{
    const int column = (n - 1) / kRows;
    const int row = (n - 1) % kRows;
    // Integer division makes the gap grow only every second column: tile 6 (column 1) is at x 130,
    // tile 11 (column 2) at 20 + 220 + 30 = 270.
    return { kGridLeft + column * kCellPitch + column / 2 * kGroupGap, kGridTop + row * kCellPitch };
}

Rect FrameBounds(int n, int pictureWidth, int pictureHeight)
{
    const Point tile = TileOrigin(n);
    Rect frame { tile.x - kFramePenWidth, tile.y - kFramePenWidth, pictureWidth + 2 * kFramePenWidth,
                 pictureHeight + 2 * kFramePenWidth };
    // Width and height are tested separately, pen included: a picture 12 wide keeps its 20-pixel
    // frame, one 11 wide gets 108. The corner stays put either way.
    if (frame.width < kSmallestFrame)
        frame.width = kEmptyFrame;
    if (frame.height < kSmallestFrame)
        frame.height = kEmptyFrame;
    return frame;
}

std::string TileName(int n)
{
    return "picture_" + PadZeros(n, 3);
}

std::string FrameName(int n)
{
    return "shape_" + PadZeros(n, 3);
}

std::string StimulusPath(int n)
{
    return "tangram/tangram" + PadZeros(n, 2) + ".png";
}

void Board::AddTile(int n, int pictureWidth, int pictureHeight)
{
    const Point tile = TileOrigin(n);
    // The frame is pushed after its tile and covers it whole, so a press on the picture finds the
    // frame and toggles it.
    m_items.push_back({ ItemKind::Tile, n, { tile.x, tile.y, pictureWidth, pictureHeight } });
    m_items.push_back({ ItemKind::Frame, n, FrameBounds(n, pictureWidth, pictureHeight) });
}

std::optional<std::size_t> Board::itemAt(Point panelPoint) const
{
    for (std::size_t i = m_items.size(); i-- > 0;) {
        if (m_items[i].bounds.contains(panelPoint))
            return i;
    }
    return std::nullopt;
}

void Board::press(std::size_t item)
{
    // Set even for a tile, which is why such a press still changes the count text from "0 " to
    // "0".
    m_pressed = true;
    const BoardItem& pressed = m_items.at(item);
    if (pressed.kind != ItemKind::Frame)
        return;
    bool& selected = m_selected[pressed.n];
    selected = !selected;
    // Changes together with the flag, so m_selectedCount stays equal to the number of selected
    // frames.
    m_selectedCount += selected ? 1 : -1;
}

std::string Board::countText() const
{
    return m_pressed ? std::to_string(m_selectedCount) : "0 ";
}

std::array<int, 3> Board::groupCounts() const
{
    std::array<int, 3> counts {};
    for (int n = 1; n <= kTileCount; ++n) {
        if (m_selected[n])
            ++counts[GroupOf(n)];
    }
    return counts;
}

PressTarget WindowPressTarget(Point windowPoint, bool panelShown, const PanelFit& fit)
{
    // The panel is tested first so that it wins where it overlaps the square. The square is
    // compared in unscaled window pixels.
    if (panelShown && fit.legible && PanelAt({ 0, 0 }).contains(PanelPoint(windowPoint, fit)))
        return PressTarget::Board;
    if (kShape4.contains(windowPoint))
        return PressTarget::HiddenExit;
    return PressTarget::Nothing;
}

Rect PanelAt(Point origin)
{
    return { origin.x, origin.y, kPanelDesign.width, kPanelDesign.height };
}

Rect PanelOnMonitor(int monitorWidth, int monitorHeight)
{
    return PanelAt(PanelOrigin(monitorWidth, monitorHeight));
}

bool Rect::overlaps(const Rect& other) const
{
    // The columns and the rows they share, each a run that may be empty.
    return std::max(left, other.left) < std::min(right(), other.right())
        && std::max(top, other.top) < std::min(bottom(), other.bottom());
}
