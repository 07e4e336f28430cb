#include "winapi.h"

#include "board_picture_windows.h"
#include "console.h"
#include "Unit1.h"
#include "study_check.h"
#include "utf16_windows.h"

#include <sstream>

namespace {

// The monitor the task's window would open on, by the task's own rule.
std::optional<MonitorFacts> OpeningMonitor()
{
    const MonitorFacts facts = TForm1::OpeningMonitor();
    if (facts.width <= 0 || facts.height <= 0)
        return std::nullopt;
    return facts;
}

// The face the system picks for the board's font, as the task asks for it.
std::string BoardFontFace()
{
    const HFONT font = CreateBoardFont(false, EASTEUROPE_CHARSET);
    const HDC dc = CreateCompatibleDC(nullptr);
    wchar_t face[LF_FACESIZE] = {};
    if (font && dc) {
        SelectObject(dc, font);
        GetTextFaceW(dc, LF_FACESIZE, face);
    }
    if (dc)
        DeleteDC(dc);
    if (font)
        DeleteObject(font);
    return AnsiFromWide(face);
}

} // namespace

int main()
{
    // Split and converted as the task does it.
    std::vector<std::string> unheld;
    const std::vector<std::string> arguments = ArgumentsInAnsi(&unheld);
    CheckFrontEnd frontEnd;
    frontEnd.monitor = OpeningMonitor;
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
