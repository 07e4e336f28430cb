// The Windows form: as it is made, and shown with its board, messages sent to its
// window as the system sends them, its ends recorded instead of taken.
#include "Unit1.h"
#include "input_cases.h"
#include "display_windows.h"
#include "task_clock.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <tuple>

namespace {

auto Ordered(const LocalDateTime& t)
{
    return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

// Messages are handled until done() holds, or for at most a minute, which only a
// broken form reaches.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

// The form shown in a study folder without pictures (empty frames), its board built.
class ShownForm : public InScratchDirectory {
protected:
    void SetUp() override
    {
        InScratchDirectory::SetUp();
        MakeForm();
    }
    // A new form in place of the last, its board shown.
    void MakeForm()
    {
        form.reset();
        halts = 0;
        errors.clear();
        form = std::make_unique<TForm1>(GetModuleHandleW(nullptr), std::vector<std::string> { "tangram-task", "file=P01" });
        form->setHalt([this] { ++halts; });
        form->setErrorBox([this](const std::string& message) { errors.push_back(message); });
        form->Show();
        ASSERT_TRUE(PumpUntil([this] { return form->boardShown(); })) << "no board";
    }
    void TearDown() override
    {
        form.reset();
        InScratchDirectory::TearDown();
    }

    // A press on frame n, where the window's user sees it: on its outline, or in its
    // middle; a double click's second press comes as a double click.
    void PressFrame(int n, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP, bool middle = false)
    {
        RECT client;
        GetClientRect(form->window(), &client);
        const Point origin = PanelOrigin(client.right, client.bottom);
        const Rect bounds = form->state().board.items()[static_cast<std::size_t>(2 * (n - 1) + 1)].bounds;
        const Point point = middle ? Point { bounds.left + bounds.width / 2, bounds.top + bounds.height / 2 }
                                   : Point { bounds.left + 1, bounds.top + 1 };
        PressAt(origin.x + point.x, origin.y + point.y, down, up);
    }
    void PressAt(int x, int y, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP)
    {
        SendMessageW(form->window(), down, 0, MAKELPARAM(x, y));
        SendMessageW(form->window(), up, 0, MAKELPARAM(x, y));
    }

    // A key pressed and released, delivered as the system does: to the window with the
    // focus, or, with none, to the active window as a system key; then as the program's
    // message loop takes it.
    void PressKey(WPARAM key)
    {
        for (const UINT message : { WM_KEYDOWN, WM_KEYUP }) {
            MSG msg {};
            msg.hwnd = GetFocus();
            msg.message = message;
            if (!msg.hwnd) {
                msg.hwnd = GetActiveWindow();
                msg.message = message == WM_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSKEYUP;
            }
            msg.wParam = key;
            if (!form->PreviewKey(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }

    // Frames 1 to 11 selected: the button takes presses.
    void SelectEleven()
    {
        for (int n = 1; n <= 11; ++n)
            PressFrame(n);
        ASSERT_TRUE(IsWindowEnabled(form->button()));
    }

    std::unique_ptr<TForm1> form;
    int halts = 0;
    std::vector<std::string> errors;
};

// Set by the test's own timer.
std::atomic<bool> laterTimerFired { false };

void CALLBACK LaterTimer(HWND, UINT, UINT_PTR, DWORD)
{
    laterTimerFired = true;
}

} // namespace

TEST(Form, TheTaskClockStartsAsTheFormIsMade)
{
    // The duration counts from the form's making, not from its first drawing.
    const LocalDateTime wallBefore = LocalNow();
    const std::int64_t before = TaskCounter();
    const TForm1 form(GetModuleHandleW(nullptr), { "tangram-task" });
    const std::int64_t after = TaskCounter();
    const LocalDateTime wallAfter = LocalNow();
    const TaskState& state = form.state();
    EXPECT_LE(before, state.StartCounter);
    EXPECT_LE(state.StartCounter, after);
    EXPECT_EQ(state.CounterFrequency, TaskCounterFrequency());
    // The record's start time is read with the counter, not at some other moment.
    EXPECT_LE(Ordered(wallBefore), Ordered(state.StartTime));
    EXPECT_LE(Ordered(state.StartTime), Ordered(wallAfter));
}

TEST(Form, DisplayRefreshRateUsesTheLowEightBits)
{
    // Monitor 0 is the system's first display, \\.\DISPLAY1.
    const std::int32_t first = DisplayRefreshRate(0);
    EXPECT_EQ(first, OutputRefreshRate("\\\\.\\DISPLAY1"));
    // Xvfb's display reports no rate; where the test is told the rate the display
    // reports, it must be that one.
    if (const char* hertz = std::getenv("TANGRAM_FIRST_DISPLAY_HZ")) {
        EXPECT_EQ(first, std::atoi(hertz));
    }
    EXPECT_EQ(DisplayRefreshRate(256), first);
    EXPECT_EQ(DisplayRefreshRate(200), 0);  // no such display: the rate is unknown
}

// The button takes presses only with exactly eleven frames selected.
TEST_F(ShownForm, TheButtonIsEnabledExactlyAtElevenSelections)
{
    EXPECT_FALSE(IsWindowEnabled(form->button()));
    for (int n = 1; n <= 12; ++n) {
        PressFrame(n);
        EXPECT_EQ(IsWindowEnabled(form->button()) != FALSE, n == 11) << n << " selected";
    }
    PressFrame(12);
    EXPECT_TRUE(IsWindowEnabled(form->button()));
    PressFrame(1);
    EXPECT_FALSE(IsWindowEnabled(form->button()));
    EXPECT_EQ(halts, 0);
    EXPECT_TRUE(errors.empty());
}

// A close from outside leaves without a record, as does the end of the session; a
// session end that was called off leaves the task running.
TEST_F(ShownForm, ClosesFromOutsideLeaveWithoutARecord)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        int halts;
    };
    const Case cases[] = {
        { WM_ENDSESSION, FALSE, 0 },
        { WM_QUERYENDSESSION, 0, 0 },
        { WM_CLOSE, 0, 1 },
        { WM_ENDSESSION, TRUE, 1 },
    };
    for (const Case& c : cases) {
        halts = 0;
        SendMessageW(form->window(), c.message, c.wParam, 0);
        EXPECT_EQ(halts, c.halts) << "message " << c.message << ", " << c.wParam;
        EXPECT_TRUE(IsWindow(form->window())) << "the window went without a halt";
    }
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

// The record holds the monitor the window covers: the first, and its refresh rate.
TEST_F(ShownForm, TheRecordNamesTheMonitorAndItsRefreshRate)
{
    SelectEleven();
    SendMessageW(form->button(), BM_CLICK, 0, 0);
    ASSERT_EQ(halts, 1) << (errors.empty() ? "" : errors.front());
    const ParsedRecord record = ParseResultRecord(ReadAll("P01_001.txt"));
    ASSERT_TRUE(record.ok()) << record.reason;
    // The only monitor of this screen; monitors count from 0 in the record.
    EXPECT_EQ(record.value.screenNumber, 0);
    EXPECT_EQ(record.value.screenWidth, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(record.value.screenHeight, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(record.value.refreshRate, OutputRefreshRate("\\\\.\\DISPLAY1"));
    // The study-folder check names the same monitor, before any window is made.
    const MonitorFacts opening = TForm1::OpeningMonitor();
    EXPECT_EQ(opening.number, record.value.screenNumber);
    EXPECT_EQ(opening.width, record.value.screenWidth);
    EXPECT_EQ(opening.height, record.value.screenHeight);
    EXPECT_EQ(opening.refreshRate, record.value.refreshRate);
}

// The board is built from the pictures the form's reader gives, not read again from
// the folder, which here has none: so the check's board shows the pictures it judged.
TEST_F(InScratchDirectory, TheBoardShowsThePicturesTheReaderGives)
{
    auto handed = std::make_shared<Stimuli>();
    Picture& picture = (*handed)[3].value;
    picture.width = 50;
    picture.height = 40;
    picture.pixels.reset(static_cast<std::uint32_t*>(std::calloc(50 * 40, sizeof(std::uint32_t))));
    ASSERT_TRUE(picture.pixels);
    TForm1 form(GetModuleHandleW(nullptr), { "tangram-task" }, {}, [handed] { return std::move(*handed); });
    int halts = 0;
    std::vector<std::string> errors;
    form.setHalt([&halts] { ++halts; });
    form.setErrorBox([&errors](const std::string& message) { errors.push_back(message); });
    form.Show();
    ASSERT_TRUE(PumpUntil([&form] { return form.boardShown(); })) << "no board";
    const std::vector<BoardItem>& items = form.state().board.items();
    for (int n : { 1, 3, 4 }) {
        const Rect tile = items[static_cast<std::size_t>(2 * (n - 1))].bounds;
        EXPECT_EQ(tile.width, n == 3 ? 50 : 0) << "tile " << n;
        EXPECT_EQ(tile.height, n == 3 ? 40 : 0) << "tile " << n;
    }
    EXPECT_EQ(halts, 0);
    EXPECT_TRUE(errors.empty());
}

// Timer1 builds the board at its first tick and is gone: a later tick would build it again.
TEST_F(ShownForm, Timer1BuildsTheBoardOnce)
{
    EXPECT_EQ(form->state().board.items().size(), 2u * kTileCount);
    // Timers come due in order: once one set now for ten of Timer1's intervals has
    // fired, Timer1, had it stayed, would have ticked again before it.
    laterTimerFired = false;
    const UINT_PTR later = SetTimer(nullptr, 0, 10 * kTimer1IntervalMs, LaterTimer);
    ASSERT_NE(later, 0u);
    ASSERT_TRUE(PumpUntil([] { return laterTimerFired.load(); }));
    KillTimer(nullptr, later);
    EXPECT_EQ(form->state().board.items().size(), 2u * kTileCount);
    EXPECT_EQ(halts, 0);
    EXPECT_TRUE(errors.empty());
}

// Tab then Enter confirm; the button disabled while it has the focus hands the focus
// back to the window, so that both keys still work once it is enabled again.
TEST_F(ShownForm, TabAndEnterOutliveTheButtonsDisabling)
{
    EXPECT_EQ(GetFocus(), form->window());
    SelectEleven();
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), form->button());
    PressFrame(11);
    EXPECT_FALSE(IsWindowEnabled(form->button()));
    EXPECT_EQ(GetFocus(), form->window());
    // Enter does nothing meanwhile.
    PressKey(VK_RETURN);
    EXPECT_EQ(halts, 0);
    PressFrame(11);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), form->button());
    PressKey(VK_RETURN);
    EXPECT_EQ(halts, 1);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(ParseResultRecord(ReadAll("P01_001.txt")).ok());
}

// The table of presses and keys every front end answers alike, played with the
// messages the system sends the window.
TEST_F(ShownForm, PressesAndKeysEndAsOnEveryFrontEnd)
{
    struct NamedKey {
        const char* name;
        WPARAM key;
    };
    // The keypad's Enter comes as VK_RETURN too, told apart only by a flag the form ignores.
    const NamedKey keys[] = { { "Escape", VK_ESCAPE }, { "Tab", VK_TAB }, { "Enter", VK_RETURN },
                              { "KeypadEnter", VK_RETURN }, { "Space", VK_SPACE }, { "Letter", 'A' } };
    for (const InputCase& c : InputCases()) {
        SCOPED_TRACE(c.name);
        for (const auto& file : fs::directory_iterator(fs::current_path()))
            fs::remove(file.path());
        MakeForm();
        for (const InputStep& step : c.steps) {
            if (halts)
                break;
            if (step.kind == InputStep::Kind::Key) {
                for (const NamedKey& named : keys) {
                    if (step.name == named.name)
                        PressKey(named.key);
                }
            } else if (step.kind == InputStep::Kind::Corner) {
                PressAt(10, 10);
            } else if (step.name == "double") {
                PressFrame(step.picture, WM_LBUTTONDOWN, WM_LBUTTONUP, true);
                PressFrame(step.picture, WM_LBUTTONDBLCLK, WM_LBUTTONUP, true);
            } else {
                const bool right = step.name == "right";
                const bool middle = step.name == "middle";
                PressFrame(step.picture, right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN,
                           right ? WM_RBUTTONUP : middle ? WM_MBUTTONUP : WM_LBUTTONUP, true);
            }
        }
        const std::array<bool, 31> selected = c.selected();
        if (c.outcome != "save") {
            for (int n = 1; n <= kTileCount; ++n)
                EXPECT_EQ(form->state().board.selected(n), selected[n]) << "frame " << n;
        }
        EXPECT_EQ(halts, c.outcome == "stay" ? 0 : 1);
        EXPECT_EQ(fs::exists("P01_001.txt"), c.outcome == "save");
        if (c.outcome != "save" || !fs::exists("P01_001.txt"))
            continue;
        const ParsedRecord record = ParseResultRecord(ReadAll("P01_001.txt"));
        ASSERT_TRUE(record.ok()) << record.reason;
        EXPECT_EQ((std::array<int, 3> { record.value.latwe, record.value.srednie, record.value.trudne }), c.groups());
    }
}
