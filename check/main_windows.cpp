#include "winapi.h"

#include "board_picture_windows.h"
#include "console.h"
#include "Unit1.h"
#include "study_check.h"
#include "utf16_windows.h"

#include <sstream>

namespace {

std::optional<MonitorFacts> PrimaryMonitor()
{
    DEVMODEA mode {};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) || mode.dmPelsWidth == 0)
        return std::nullopt;
    return MonitorFacts { 0, static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight), DisplayRefreshRate(0) };
}

// The face the system picks for the board's font, as the task asks for it.
std::string BoardFontFace()
{
    const HFONT font = CreateFontA(-kBoardFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, EASTEUROPE_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, kBoardFontFamily);
    const HDC dc = CreateCompatibleDC(nullptr);
    char face[LF_FACESIZE] = {};
    if (font && dc) {
        SelectObject(dc, font);
        GetTextFaceA(dc, LF_FACESIZE, face);
    }
    if (dc)
        DeleteDC(dc);
    if (font)
        DeleteObject(font);
    return face;
}

} // namespace

int main()
{
    // Split and converted as the task does it.
    std::vector<std::string> unheld;
    const std::vector<std::string> arguments = ArgumentsInAnsi(&unheld);
    CheckFrontEnd frontEnd;
    frontEnd.monitor = PrimaryMonitor;
    frontEnd.boardFont = BoardFontFace;
    frontEnd.drawBoard = DrawBoardPicture;

    std::ostringstream out;
    std::ostringstream err;
    const int code = WriteReport(out.str(), err.str(), RunStudyCheck(arguments, frontEnd, out, err, unheld));
    // Started by a double-click, the window would close before anyone could read it.
    if (ConsoleClosesWithProgram()) {
        WriteLocalText("\nPress a key to close this window.\n");
        WaitForKey();
    }
    return code;
}
