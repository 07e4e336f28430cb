#pragma once

#include "winapi.h"

#include "task.h"

// The task's window drawn with GDI: black, and the board on its panel once shown.

// The board's font as the layout gives it, for the task's labels and button and for
// the study-folder check's word on which face the system picks.
HFONT CreateBoardFont(bool bold, BYTE charset);

// A rectangle of the panel placed at origin, in window coordinates.
RECT OnWindow(Point origin, const Rect& bounds);

// What the window shows at the moment.
struct BoardScene {
    const Board& board;
    const Stimuli& stimuli;
    Point origin;  // the panel's place in the window
    bool shown;    // the panel is shown
};

class BoardPainter {
public:
    BoardPainter();
    ~BoardPainter();
    BoardPainter(const BoardPainter&) = delete;
    BoardPainter& operator=(const BoardPainter&) = delete;

    HFONT buttonFont() const { return m_buttonFont; }

    // WM_PAINT: the window's invalid area, drawn in the back buffer first and copied in
    // one go, so that the screen never shows half a picture.
    void Paint(HWND window, const BoardScene& scene);
    // WM_PRINTCLIENT: the whole client area into dc, for a picture that is never shown.
    void Print(HWND window, HDC dc, const BoardScene& scene) const;

private:
    void DrawBoard(HDC dc, const BoardScene& scene) const;
    // The back buffer for a client area of size, made and released only here; without
    // memory for it there is none, and painting goes straight to the screen.
    void CreateBackBuffer(HDC screen, SIZE size);
    void DiscardBackBuffer();

    HFONT m_labelFont = nullptr;
    HFONT m_boldLabelFont = nullptr;
    HFONT m_buttonFont = nullptr;
    HDC m_backDc = nullptr;
    HBITMAP m_backBitmap = nullptr;
    HGDIOBJ m_backDefaultBitmap = nullptr;
    SIZE m_backSize {};
};
