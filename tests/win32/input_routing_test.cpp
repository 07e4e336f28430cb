// How the Windows program routes keyboard and mouse messages, and its text conversions.
#include "input_routing.h"
#include "start_rules.h"
#include "utf16_windows.h"

#include "../key_action_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

Board FullBoard()
{
    Board board;
    for (int n = 1; n <= kTileCount; ++n)
        board.AddTile(n, n == 7 ? 0 : 100, n == 7 ? 0 : 100);
    return board;
}

} // namespace

TEST(KeyRouting, EscapeLeavesTabAndEnterReachTheButtonEverythingElseIsSwallowed)
{
    struct Case {
        const char* what;
        UINT message;
        WPARAM key;
        bool focused, enabled;
        KeyAction expected;
    };
    const Case cases[] = {
        { "Escape", WM_KEYDOWN, VK_ESCAPE, false, false, KeyAction::Halt },
        { "Escape, button focused", WM_KEYDOWN, VK_ESCAPE, true, true, KeyAction::Halt },
        { "Alt+Escape", WM_SYSKEYDOWN, VK_ESCAPE, false, false, KeyAction::Halt },
        { "Escape released", WM_KEYUP, VK_ESCAPE, false, false, KeyAction::Swallow },
        { "Escape as a character", WM_CHAR, 0x1B, false, false, KeyAction::Swallow },
        { "Space on the focused button", WM_KEYDOWN, VK_SPACE, true, true, KeyAction::Swallow },
        { "Space released on the focused button", WM_KEYUP, VK_SPACE, true, true, KeyAction::Swallow },
        { "Space as a character", WM_CHAR, L' ', true, true, KeyAction::Swallow },
        { "Alt+F4", WM_SYSKEYDOWN, VK_F4, false, false, KeyAction::Swallow },
        { "Alt released", WM_SYSKEYUP, VK_MENU, false, false, KeyAction::Swallow },
        { "Alt+Space", WM_SYSCHAR, L' ', false, false, KeyAction::Swallow },
        { "F10", WM_SYSKEYDOWN, VK_F10, false, false, KeyAction::Swallow },
        { "a letter", WM_KEYDOWN, 'A', false, true, KeyAction::Swallow },
        { "Tab, button enabled", WM_KEYDOWN, VK_TAB, false, true, KeyAction::FocusButton },
        { "Tab, button disabled", WM_KEYDOWN, VK_TAB, false, false, KeyAction::Swallow },
        { "Alt+Tab reaching the window", WM_SYSKEYDOWN, VK_TAB, false, true, KeyAction::Swallow },
        { "Enter on the focused enabled button", WM_KEYDOWN, VK_RETURN, true, true, KeyAction::PressButton },
        { "Enter, button not focused", WM_KEYDOWN, VK_RETURN, false, true, KeyAction::Swallow },
        { "Enter on the focused disabled button", WM_KEYDOWN, VK_RETURN, true, false, KeyAction::Swallow },
        { "Enter released", WM_KEYUP, VK_RETURN, true, true, KeyAction::Swallow },
        { "Enter as a character", WM_CHAR, L'\r', true, true, KeyAction::Swallow },
        { "Alt+Enter", WM_SYSKEYDOWN, VK_RETURN, true, true, KeyAction::Swallow },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Name(RouteKey(KeyOf(c.message, c.key), c.focused, c.enabled)), Name(c.expected)) << c.what;
}

// Which of the task's keys a message is: only a key's press, and with Alt held only Escape.
TEST(KeyRouting, MessagesBecomeTheTasksKeys)
{
    struct Case {
        UINT message;
        WPARAM key;
        FormKey expected;
    };
    const Case cases[] = {
        { WM_KEYDOWN, VK_ESCAPE, FormKey::Escape }, { WM_SYSKEYDOWN, VK_ESCAPE, FormKey::Escape },
        { WM_KEYDOWN, VK_TAB, FormKey::Tab },       { WM_KEYDOWN, VK_RETURN, FormKey::Enter },
        { WM_KEYDOWN, VK_SPACE, FormKey::Space },   { WM_KEYDOWN, 'A', FormKey::Other },
        { WM_KEYUP, VK_ESCAPE, FormKey::Other },    { WM_KEYUP, VK_RETURN, FormKey::Other },
        { WM_CHAR, L' ', FormKey::Other },          { WM_CHAR, L'\r', FormKey::Other },
        { WM_SYSKEYDOWN, VK_TAB, FormKey::Other },  { WM_SYSKEYDOWN, VK_RETURN, FormKey::Other },
        { WM_SYSKEYDOWN, VK_SPACE, FormKey::Other }, { WM_SYSKEYUP, VK_ESCAPE, FormKey::Other },
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(KeyOf(c.message, c.key)), static_cast<int>(c.expected))
            << std::hex << c.message << " " << c.key;
}

TEST(PressRouting, LeftRightAndMiddleAreTheOnlyPresses)
{
    struct Case {
        UINT message;
        bool press;
    };
    const Case cases[] = {
        { WM_LBUTTONDOWN, true },   { WM_RBUTTONDOWN, true },   { WM_MBUTTONDOWN, true },
        { WM_LBUTTONDBLCLK, true }, { WM_RBUTTONDBLCLK, true }, { WM_MBUTTONDBLCLK, true },
        { WM_XBUTTONDOWN, false },  { WM_XBUTTONDBLCLK, false }, { WM_LBUTTONUP, false },
        { WM_RBUTTONUP, false },    { WM_MOUSEMOVE, false },    { WM_MOUSEWHEEL, false },
    };
    const Point origin = PanelOrigin(1920, 1080);
    const Point onFrame { origin.x + 22, origin.y + 72 };   // tile 1's picture, inside frame 1
    for (const Case& c : cases) {
        EXPECT_EQ(IsPress(c.message), c.press) << std::hex << c.message;
        // A press's point goes to the core as the message has it, negative too (a
        // monitor left of or above the primary one); any other message goes nowhere.
        for (const Point at : { Point { 3, 3 }, onFrame, Point { -5, -1200 } }) {
            const std::optional<Point> pressed = PressPoint(c.message, MAKELPARAM(at.x, at.y));
            ASSERT_EQ(pressed.has_value(), c.press) << std::hex << c.message;
            if (pressed) {
                EXPECT_EQ(pressed->x, at.x) << std::hex << c.message;
                EXPECT_EQ(pressed->y, at.y) << std::hex << c.message;
            }
        }
    }
}

TEST(PressRouting, ADoubleClickTogglesTwice)
{
    Board board = FullBoard();
    const Point origin = PanelOrigin(1920, 1080);
    const Point onFrame { origin.x + 270 + 50, origin.y + 70 + 50 };  // tile 11
    // Without CS_DBLCLKS the second press is a plain press; were it a double-click
    // message, it must count all the same.
    for (const UINT second : { UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONDBLCLK) }) {
        for (const UINT message : { UINT(WM_LBUTTONDOWN), second }) {
            const std::optional<Point> at = PressPoint(message, MAKELPARAM(onFrame.x, onFrame.y));
            ASSERT_TRUE(at);
            const std::optional<std::size_t> item = board.itemAt({ at->x - origin.x, at->y - origin.y });
            ASSERT_TRUE(item);
            board.press(*item);
        }
        EXPECT_FALSE(board.selected(11));
        EXPECT_EQ(board.countText(), "0");
    }
}

TEST(TextConversion, FixedTextsAndArgumentsCrossIntoUtf16)
{
    EXPECT_EQ(WideFromUtf8(kLabels[0].text), L"\u0141atwe");
    EXPECT_EQ(WideFromUtf8(kLabels[1].text), L"\u015Arednie");
    EXPECT_EQ(WideFromUtf8(kLabels[3].text), L"Zaznacz 11 engram\u00F3w.   Zaznaczy\u0142es:");
    EXPECT_EQ(WideFromUtf8(""), L"");
    EXPECT_EQ(WideFromUtf8(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));

    // Plain ASCII is the same in every ANSI code page, both ways.
    const std::wstring argument = L"file=data\\P01 \"x\"";
    EXPECT_EQ(AnsiFromWide(argument), "file=data\\P01 \"x\"");
    EXPECT_EQ(WideFromAnsi("Cannot save the result record to P01_001.txt: Access denied."),
              L"Cannot save the result record to P01_001.txt: Access denied.");
    EXPECT_EQ(AnsiFromWide(L""), "");
    EXPECT_EQ(WideFromAnsi(""), L"");

    // A character of the code page survives the trip to ANSI and back.
    char eAcute = 0;
    BOOL lost = FALSE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00E9", 1, &eAcute, 1, nullptr, &lost), 1);
    if (!lost) {
        EXPECT_EQ(AnsiFromWide(L"P\u00E9"), std::string("P") + eAcute);
        EXPECT_EQ(WideFromAnsi(std::string("P") + eAcute), L"P\u00E9");
    }
}

// A prefix is kept as typed or refused by name, never changed into a look-alike, a
// separator or a dot: in the code page the test runs under. ctest runs it under the
// Polish (1250) and the Western (1252) one and names it in TANGRAM_CODE_PAGE.
TEST(TextConversion, ArgumentsAreKeptAsTypedOrTheLostCharactersNamed)
{
    if (const char* expected = std::getenv("TANGRAM_CODE_PAGE")) {
        ASSERT_EQ(GetACP(), std::stoul(expected)) << "the system did not take the locale asked for";
    }
    struct Case {
        const wchar_t* typed;
        UINT codePage;
        std::string ansi;
        std::wstring unheld;
    };
    const wchar_t* polish = L"file=Pawe\u0142_\u017B\u00F3\u0142\u0107";
    // A full-width solidus, a division slash and a one-dot leader: best fit gives '/' and '.'.
    const wchar_t* lookAlikes = L"file=..\uFF0FQ\u2215\u2024\u2024";
    const Case cases[] = {
        { polish, 1250, "file=Pawe\xB3_\xAF\xF3\xB3\xE6", L"" },
        { polish, 1252, "file=Pawe?_?\xF3??", L"\u0142\u017B\u0142\u0107" },
        { lookAlikes, 1250, "file=..?Q???", L"\uFF0F\u2215\u2024\u2024" },
        { lookAlikes, 1252, "file=..?Q???", L"\uFF0F\u2215\u2024\u2024" },
        { L"file=P\U0001F600", 1250, "file=P?", L"\U0001F600" },
        { L"file=P\U0001F600", 1252, "file=P?", L"\U0001F600" },
        { L"file=\u00E9t\u00E9", 1250, "file=\xE9t\xE9", L"" },
        { L"file=\u00E9t\u00E9", 1252, "file=\xE9t\xE9", L"" },
    };
    for (const Case& c : cases) {
        if (c.codePage != GetACP())
            continue;
        std::wstring unheld;
        EXPECT_EQ(AnsiFromWide(c.typed, &unheld), c.ansi) << c.ansi;
        EXPECT_EQ(unheld, c.unheld) << c.ansi;
    }

    // The start-up message names each lost character, a pair of surrogates as one.
    const Outcome<> named = CheckOutputPrefix("Pawe?_?", UnheldCharactersProblem(L"\u0142\U0001F600"));
    ASSERT_FALSE(named.ok());
    const std::string problem = OutputPrefixMessage("Pawe?_?", named.reason);
    EXPECT_NE(problem.find("file=Pawe?_?: "), std::string::npos) << problem;
    EXPECT_NE(problem.find("U+0142, U+1F600"), std::string::npos) << problem;
    EXPECT_EQ(UnheldCharactersProblem(L""), "");

    // A box or a console shows each letter as typed, its code beside it; the rest of
    // the text, a code typed in the name included, stays as it is.
    const std::wstring shown = ShownWideFromAnsi(problem);
    EXPECT_NE(shown.find(L": \u0142 (U+0142), \U0001F600 (U+1F600). The task ends now"), std::wstring::npos);
    EXPECT_NE(shown.find(L"file=Pawe?_?: "), std::wstring::npos);
    EXPECT_EQ(ShownWideFromAnsi("file=U+0142 cannot be saved"), L"file=U+0142 cannot be saved");
}
