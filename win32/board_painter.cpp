/*
 * Draws the task's window with GDI, black with the board on top when the scene says it is shown.
 * Paint works through a memory bitmap kept from one paint to the next, while Print draws directly
 * into the DC it is given; both leave the board itself to DrawBoard, which works from back to
 * front. The fonts are made once in the constructor and released with the back buffer in the
 * destructor.
 */
#include "board_painter.h"

#include "bitmap_info.h"
#include "utf16_windows.h"

#include <algorithm>

namespace {

COLORREF ToColorRef(Colour colour)
{
    return RGB(colour.red, colour.green, colour.blue);
}

void FillSolid(HDC dc, const RECT& area, COLORREF colour)
{
    // The stock DC brush takes its colour from the DC, so no brush has to be created or deleted
    // for each fill.
    SetDCBrushColor(dc, colour);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// A p-pixel outline in the outer p pixels of bounds, the inside left as it is.
void DrawOutline(HDC dc, const RECT& bounds, int p, COLORREF colour)
{
    p = OutlineWidth({ 0, 0, int(bounds.right - bounds.left), int(bounds.bottom - bounds.top) }, p);
    if (p <= 0)
        return;
    // Top and bottom run the full width and the sides fit between them. With p at 2 on a box from
    // 0,0 to 100,50 the sides cover rows 2 to 47.
    FillSolid(dc, { bounds.left, bounds.top, bounds.right, bounds.top + p }, colour);
    FillSolid(dc, { bounds.left, bounds.bottom - p, bounds.right, bounds.bottom }, colour);
    FillSolid(dc, { bounds.left, bounds.top + p, bounds.left + p, bounds.bottom - p }, colour);
    FillSolid(dc, { bounds.right - p, bounds.top + p, bounds.right, bounds.bottom - p }, colour);
}

void DrawLabel(HDC dc, const RECT& bounds, const std::wstring& text, HFONT font, COLORREF colour, TextAlign align)
{
    // DT_NOPREFIX draws an ampersand as it stands instead of underlining the next letter.
    UINT format = DT_SINGLELINE | DT_TOP | DT_NOPREFIX;
    format |= align == TextAlign::Left ? DT_LEFT : align == TextAlign::Right ? DT_RIGHT : DT_CENTER;
    SelectObject(dc, font);
    SetTextColor(dc, colour);
    RECT box = bounds;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
}

void DrawPicture(HDC dc, int x, int y, const Picture& picture)
{
    // Pixels go one to one, without scaling or blending, so the picture's own size decides the
    // area covered, not the item's bounds.
    const BITMAPINFO info = TopDownBitmapInfo(picture.width, picture.height);
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
                      static_cast<UINT>(picture.height), picture.pixels.get(), &info, DIB_RGB_COLORS);
}

} // namespace

// The caller owns the font and must release it with DeleteObject.
HFONT CreateBoardFont(bool bold, BYTE charset)
{
    // A negative height asks for the character height in pixels, as the layout is given.
    return CreateFontW(-kBoardFontPixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       WideFromUtf8(kBoardFontFamily).c_str());
}

RECT OnWindow(Point origin, const Rect& bounds)
{
    return { origin.x + bounds.left, origin.y + bounds.top, origin.x + bounds.right(), origin.y + bounds.bottom() };
}

BoardPainter::BoardPainter()
    : m_labelFont(CreateBoardFont(false, EASTEUROPE_CHARSET))
    , m_boldLabelFont(CreateBoardFont(true, EASTEUROPE_CHARSET))
    , m_buttonFont(CreateBoardFont(false, DEFAULT_CHARSET))
{
}

BoardPainter::~BoardPainter()
{
    DiscardBackBuffer();
    for (HFONT font : { m_labelFont, m_boldLabelFont, m_buttonFont })
        DeleteObject(font);
}

void BoardPainter::Paint(HWND window, const BoardScene& scene)
{
    PAINTSTRUCT paint;
    HDC screen = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const SIZE size { client.right, client.bottom };
    // The buffer is remade when the client size changes, and tried again at each paint while there
    // is none.
    if (!m_backDc || size.cx != m_backSize.cx || size.cy != m_backSize.cy) {
        DiscardBackBuffer();
        CreateBackBuffer(screen, size);
    }
    // Without memory for the copy the board is drawn straight to the screen.
    HDC dc = m_backDc ? m_backDc : screen;
    const RECT& area = paint.rcPaint;
    // The back DC outlives this call and IntersectClipRect can only shrink a clip. Without the
    // restore below, each paint would be confined to the areas of those before it, and a label
    // font would stay selected.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (scene.shown)
        DrawBoard(dc, scene);
    RestoreDC(dc, saved);
    // Only the invalid area was redrawn, so only that is copied; the rest of the buffer may be out
    // of date.
    if (dc != screen)
        BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top,
               SRCCOPY);
    EndPaint(window, &paint);
}

void BoardPainter::Print(HWND window, HDC dc, const BoardScene& scene) const
{
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (scene.shown)
        DrawBoard(dc, scene);
}

void BoardPainter::DrawBoard(HDC dc, const BoardScene& scene) const
{
    // The panel: button face with a raised one-pixel bevel.
    const RECT panel = OnWindow(scene.origin, PanelAt({ 0, 0 }));
    FillRect(dc, &panel, GetSysColorBrush(COLOR_BTNFACE));
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // The light strips stop one pixel short, so the top right and bottom left corners belong to
    // the shadow. On a panel from 0,0 to 10,10 those are pixels 9,0 and 0,9.
    FillSolid(dc, { panel.left, panel.top, panel.right - 1, panel.top + 1 }, light);
    FillSolid(dc, { panel.left, panel.top + 1, panel.left + 1, panel.bottom - 1 }, light);
    FillSolid(dc, { panel.left, panel.bottom - 1, panel.right, panel.bottom }, shadow);
    FillSolid(dc, { panel.right - 1, panel.top, panel.right, panel.bottom - 1 }, shadow);

    for (const FixedControl& backdrop : kBackdrops) {
        RECT fill = OnWindow(scene.origin, backdrop.bounds);
        DrawOutline(dc, fill, kBackdropEdgeWidth, ToColorRef(kBackdropEdge));
        InflateRect(&fill, -kBackdropEdgeWidth, -kBackdropEdgeWidth);
        FillRect(dc, &fill, GetSysColorBrush(COLOR_MENU));
    }

    // Keeps the text calls below from filling a box of background colour behind the letters.
    SetBkMode(dc, TRANSPARENT);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    for (const FixedLabel& label : kLabels)
        DrawLabel(dc, OnWindow(scene.origin, label.bounds), WideFromUtf8(label.text),
                  label.bold ? m_boldLabelFont : m_labelFont, text, label.align);
    const Board& board = scene.board;
    // Place and alignment come from the fixed label, text and colour from the board's present
    // state.
    DrawLabel(dc, OnWindow(scene.origin, kCountLabel.bounds), WideFromUtf8(board.countText()), m_boldLabelFont,
              ToColorRef(board.countColour()), kCountLabel.align);

    // Later items above earlier ones.
    for (const BoardItem& item : board.items()) {
        if (item.kind == ItemKind::Tile) {
            const Picture& picture = scene.stimuli[item.n].value;
            const RECT at = OnWindow(scene.origin, item.bounds);
            // A picture that has no pixels is skipped, and what was drawn beneath stays visible.
            if (picture.pixels)
                DrawPicture(dc, at.left, at.top, picture);
        } else {
            DrawOutline(dc, OnWindow(scene.origin, item.bounds), kFramePenWidth, ToColorRef(board.outline(item.n)));
        }
    }
}

void BoardPainter::CreateBackBuffer(HDC screen, SIZE size)
{
    m_backDc = CreateCompatibleDC(screen);
    // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would be monochrome too.
    m_backBitmap = m_backDc ? CreateCompatibleBitmap(screen, size.cx, size.cy) : nullptr;
    // Catches either failure. Discarding also drops a DC left without its bitmap, so a non-null
    // m_backDc means a usable buffer.
    if (!m_backBitmap) {
        DiscardBackBuffer();
        return;
    }
    m_backDefaultBitmap = SelectObject(m_backDc, m_backBitmap);
    m_backSize = size;
}

void BoardPainter::DiscardBackBuffer()
{
    // A bitmap cannot be deleted while selected into a DC, so the default one goes back first. The
    // nulls at the end make a repeated call harmless.
    if (m_backDc && m_backDefaultBitmap)
        SelectObject(m_backDc, m_backDefaultBitmap);
    if (m_backBitmap)
        DeleteObject(m_backBitmap);
    if (m_backDc)
        DeleteDC(m_backDc);
    m_backDc = nullptr;
    m_backBitmap = nullptr;
    m_backDefaultBitmap = nullptr;
    m_backSize = {};
}
