// The task's flow from start-up to the record, against a host that writes down what
// it is asked, in order: the same suite natively and under Wine.
#include "input_cases.h"
#include "result_record.h"
#include "start_rules.h"
#include "task_flow.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class RecordingHost : public TaskHost {
public:
    LocalDateTime Now() override
    {
        log.push_back("now");
        return now;
    }
    std::int64_t Counter() override
    {
        log.push_back("counter " + std::to_string(counter));
        return counter;
    }
    std::int64_t CounterFrequency() override
    {
        log.push_back("frequency");
        return 1000;  // the counter counts milliseconds
    }
    MachineIdentity Identity() override
    {
        log.push_back("identity");
        return { "001A2B3C4D5E", "LAB-PC-07" };
    }
    std::string UserName() override
    {
        log.push_back("username");
        return "badanie";
    }
    NewPair Save(const std::string& prefix, const std::string& bytes, const std::string& pressLog) override
    {
        log.push_back("save " + prefix);
        saved.push_back(bytes);
        pressLogs.push_back(pressLog);
        NewPair outcome { saveOutcome, PressLogFileName(prefix + "_001.txt"), logNamed, {} };
        outcome.value = prefix + "_001.txt";
        return outcome;
    }
    Outcome<std::string> ProbeSaveFolder(const std::string& folder) override
    {
        log.push_back("probe " + folder);
        return { folderProbe.status, folder.empty() ? "the study folder" : "the folder " + folder, folderProbe.reason };
    }
    MonitorFacts Monitor() override
    {
        log.push_back("monitor");
        return { 0, 1920, 1080, 60 };
    }
    void ShowError(const std::string& message) override { log.push_back("error: " + message); }
    void ArmTimer() override { log.push_back("arm"); }
    void Halt() override { log.push_back("halt"); }

    Log log;
    LocalDateTime now = SampleFacts().startTime;
    std::int64_t counter = 1000;
    NewFile saveOutcome;
    Outcome<> logNamed;
    Outcome<> folderProbe;
    std::vector<std::string> saved;
    std::vector<std::string> pressLogs;
};

// What the host was asked since the last look.
Log Since(RecordingHost& host)
{
    Log log;
    log.swap(host.log);
    return log;
}

// Every picture missing: empty frames, as in a folder without tangram/.
Stimuli NoPictures()
{
    Stimuli stimuli;
    for (PictureRead& read : stimuli)
        read.status = PictureStatus::Missing;
    return stimuli;
}

// The frame of tile n, as the board's items list it: tile, then frame, for each n.
std::size_t FrameItem(int n)
{
    return static_cast<std::size_t>(2 * (n - 1) + 1);
}

// 100 by 100 pictures but for tile 7's, which is missing.
Stimuli HundredPixelPictures()
{
    Stimuli stimuli;
    for (int n = 1; n <= kTileCount; ++n) {
        if (n == 7) {
            stimuli[n].status = PictureStatus::Missing;
        } else {
            stimuli[n].value.width = 100;
            stimuli[n].value.height = 100;
        }
    }
    return stimuli;
}

// A flow started with file=P01 whose board is built, the log cleared.
struct BuiltTask {
    explicit BuiltTask(Stimuli stimuli = NoPictures())
    {
        flow.Start({ "tangram-task", "file=P01" });
        flow.WindowDrawn();
        flow.PicturesRead(std::move(stimuli));
        EXPECT_TRUE(flow.BuildBoard());
        host.log.clear();
    }
    void SelectSample()
    {
        // 7 easy, 3 medium, 1 hard, as the sample record has them.
        for (int n : { 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21 })
            flow.Press(FrameItem(n));
        host.log.clear();  // each press read the clock
    }
    RecordingHost host;
    TaskFlow flow { host };
};

} // namespace

// The clock starts last, once the prefix is fixed, so that nothing before it counts in
// the duration; the record's time is read with it. A name no record could take is
// told, and the task ends there: no clock, no board.
TEST(TaskFlow, StartUpFixesThePrefixThenStartsTheClock)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> unheld;
        std::string prefix;
        std::string told;  // in the error box; empty for none
        bool probed = true;  // the records' folder tried for a file
        Outcome<> probe {};
    };
    const Case cases[] = {
        { { "tangram-task", "file=P01" }, {}, "P01", "" },
        { { "tangram-task" }, {}, ClockPrefix(SampleFacts().startTime), "" },
        { { "tangram-task", "file=P01", "other", "file=P02" }, {}, "P02", "" },
        { { "tangram-task", "other", "file=P01" }, {}, "P01", "" },
        { { "tangram-task", "file=P<1" }, {}, "P<1", "the character <", false },
        { { "tangram-task", "file=Pawe?" }, { "", "it holds characters that file names on this computer cannot hold" },
          "Pawe?", "cannot hold", false },
        { { "tangram-task", "file=P", "07" }, {}, "P", "\"file=P 07\" was typed", false },
        { { "tangram-task", "file=Jan", "de", "Vries" }, {}, "Jan", "double quotes (\"file=Jan de Vries\")", false },
        // A folder that takes no file: named, with the system's reason, before any board.
#ifndef __EMSCRIPTEN__
        { { "tangram-task", "file=data/P01" }, {}, "data/P01",
          "No result record can be saved in the folder data/ (file=data/P01): Read-only file system. The session "
          "would be lost. Make the folder if it is missing",
          true, Failed("Read-only file system") },
#endif
        { { "tangram-task", "file=P01" }, {}, "P01",
          "No result record can be saved in the study folder (file=P01): Permission denied.", true,
          Failed("Permission denied") },
    };
    for (const Case& c : cases) {
        RecordingHost host;
        TaskFlow flow(host);
        host.counter = 4242;
        host.folderProbe = c.probe;
        flow.Start(c.arguments, c.unheld);
        flow.WindowDrawn();
        flow.PicturesRead({});
        Log expected = { "identity", "frequency", "now" };
        if (c.probed)
            expected.push_back("probe " + RecordFolder(c.prefix));
        if (!c.told.empty()) {
            ASSERT_EQ(host.log.size(), expected.size() + 2) << c.prefix;
            const std::string& box = host.log[expected.size()];
            EXPECT_NE(box.find(c.told), std::string::npos) << box;
            expected.insert(expected.end(), { box, "halt" });
            EXPECT_EQ(host.log, expected) << c.prefix;
            EXPECT_EQ(flow.state().StartCounter, 0) << c.prefix;
            continue;
        }
        expected.insert(expected.end(), { "counter 4242", "now", "arm" });
        EXPECT_EQ(host.log, expected) << c.prefix;
        EXPECT_EQ(flow.state().OutputPrefix, c.prefix);
        EXPECT_EQ(flow.state().StartCounter, 4242);
        EXPECT_EQ(flow.state().CounterFrequency, 1000);
        const LocalDateTime t = flow.state().StartTime;
        EXPECT_EQ((std::vector<int> { t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond }),
                  (std::vector<int> { 2017, 6, 13, 14, 25, 1, 7 }));
        EXPECT_EQ(flow.identity().compname, "LAB-PC-07");
    }
}

// Timer1 is armed once, when the window is drawn and the pictures are read, in
// whichever order they come and however often the window is drawn.
TEST(TaskFlow, Timer1IsArmedOnceWhenDrawnAndRead)
{
    struct Case {
        std::string steps;  // d: the window drawn, r: the pictures read
        std::size_t armedAt;  // the step after which the timer is armed
    };
    const Case cases[] = {
        { "dr", 1 },
        { "rd", 1 },
        { "ddrd", 2 },
        { "rdd", 1 },
    };
    for (const Case& c : cases) {
        RecordingHost host;
        TaskFlow flow(host);
        flow.Start({ "tangram-task", "file=P01" });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            Since(host);
            if (c.steps[i] == 'd')
                flow.WindowDrawn();
            else
                flow.PicturesRead(NoPictures());
            EXPECT_EQ(Since(host), i == c.armedAt ? Log { "arm" } : Log {}) << c.steps << " step " << i;
        }
    }
}

// The board takes its tiles in order; the first picture that cannot be shown stops it
// with the box that names it, and nothing ends the task but the participant.
TEST(TaskFlow, ThePicturesBuildTheBoardOrStopItAtTheFirstDamagedOne)
{
    struct Case {
        const char* what;
        int damaged;  // the first tile whose picture cannot be shown; 0 for none
    };
    const Case cases[] = { { "no picture at all", 0 }, { "the fifth damaged", 5 }, { "the first damaged", 1 },
                           { "the last damaged", 30 } };
    for (const Case& c : cases) {
        RecordingHost host;
        TaskFlow flow(host);
        flow.Start({ "tangram-task", "file=P01" });
        Stimuli stimuli = NoPictures();
        if (c.damaged > 0) {
            stimuli[c.damaged].status = PictureStatus::Damaged;
            stimuli[c.damaged].reason = "damaged PNG picture: bad header";
        }
        flow.WindowDrawn();
        flow.PicturesRead(std::move(stimuli));
        Since(host);
        EXPECT_EQ(flow.BuildBoard(), c.damaged == 0) << c.what;
        EXPECT_EQ(flow.boardBuilt(), c.damaged == 0) << c.what;
        const std::size_t tiles = c.damaged == 0 ? kTileCount : static_cast<std::size_t>(c.damaged - 1);
        EXPECT_EQ(flow.board().items().size(), 2 * tiles) << c.what;
        const Log log = Since(host);
        if (c.damaged == 0) {
            EXPECT_EQ(log, Log {}) << c.what;
        } else {
            ASSERT_EQ(log.size(), 1u) << c.what;
            EXPECT_EQ(log[0], "error: Cannot show the picture " + StimulusPath(c.damaged)
                                  + ": damaged PNG picture: bad header.");
        }
    }
}

// The confirm press reads the clock first; the record, made of what start-up found
// and what was selected, is saved after it, and only a saved record ends the task.
TEST(TaskFlow, ConfirmStopsTheClockThenSavesTheRecordThenHalts)
{
    BuiltTask task;
    task.SelectSample();
    EXPECT_TRUE(task.flow.board().confirmable());
    task.host.counter = 1000 + SampleFacts().durationMs;
    task.flow.Confirm();
    EXPECT_EQ(task.host.log, (Log { "counter 53318", "monitor", "username", "save P01", "halt" }));
    ASSERT_EQ(task.host.saved.size(), 1u);
    EXPECT_EQ(task.host.saved[0], RecordFileBytes(ResultRecordLines(SampleFacts())));
    EXPECT_EQ(task.flow.state().ResultLines, ResultRecordLines(SampleFacts()));
    EXPECT_EQ(task.flow.state().StopCounter, 53318);
}

// A save that fails is told and ends nothing: the board stays for another try, whose
// record counts to its own press.
TEST(TaskFlow, AFailedSaveIsToldAndTheNextConfirmTriesAgain)
{
    BuiltTask task;
    task.SelectSample();
    task.host.saveOutcome = { NewFileStatus::Failed, {}, "No space left on device" };
    task.host.counter = 2000;
    task.flow.Confirm();
    EXPECT_EQ(task.host.log, (Log { "counter 2000", "monitor", "username", "save P01",
                                    "error: Cannot save the result record to P01_001.txt: No space left on device." }));
    task.host.log.clear();
    task.host.saveOutcome = {};
    task.host.counter = 1000 + SampleFacts().durationMs;
    task.flow.Confirm();
    EXPECT_EQ(task.host.log.back(), "halt");
    ASSERT_EQ(task.host.saved.size(), 2u);
    EXPECT_EQ(task.host.saved[1], RecordFileBytes(ResultRecordLines(SampleFacts())));
}

// A record saved whose press log could not be named: the box says so, and why, before
// the task ends; the record is not saved again.
TEST(TaskFlow, ARecordSavedWithoutItsLogIsToldThenTheTaskEnds)
{
    BuiltTask task;
    task.SelectSample();
    task.host.logNamed = Failed("No space left on device");
    task.host.counter = 2000;
    task.flow.Confirm();
    EXPECT_EQ(task.host.log, (Log { "counter 2000", "monitor", "username", "save P01",
                                    "error: The result record is saved as P01_001.txt, but its press log is not: "
                                    "P01_001.presses.csv could not be named: No space left on device. The record is "
                                    "whole; only the times of the presses are lost.",
                                    "halt" }));
    EXPECT_EQ(task.host.saved.size(), 1u);
}

// Where the host saves later (a browser), the record is made at the press without a
// save asked for; the outcome, told afterwards, ends the task or shows the box.
TEST(TaskFlow, ARecordSavedLaterEndsTheTaskOnlyOnceSaved)
{
    BuiltTask task;
    task.SelectSample();
    task.host.counter = 1000 + SampleFacts().durationMs;
    EXPECT_EQ(task.flow.MakeRecord(), RecordFileBytes(ResultRecordLines(SampleFacts())));
    EXPECT_EQ(task.flow.state().OutputPrefix, "P01");
    EXPECT_EQ(task.host.log, (Log { "counter 53318", "monitor", "username" }));
    task.host.log.clear();
    task.flow.Saved({ NewFileStatus::Failed, "P01_001.txt", "the folder is gone" });
    EXPECT_EQ(task.host.log, (Log { "error: Cannot save the result record to P01_001.txt: the folder is gone." }));
    task.host.log.clear();
    task.flow.Saved({ NewFileStatus::Written, "P01_002.txt", {} });
    EXPECT_EQ(task.host.log, Log { "halt" });
    EXPECT_TRUE(task.host.saved.empty());
}

// The flow's phase, which a form follows: while the record's save is unanswered no
// press or key reaches the board; a failed save gives the board back, unless the task
// ends on an error, as in a longer session.
TEST(TaskFlow, ThePhaseFollowsTheTaskAndNothingReachesTheBoardWhileSaving)
{
    for (const bool endOnError : { false, true }) {
        BuiltTask task;
        task.flow.EndOnError(endOnError);
        EXPECT_EQ(task.flow.phase(), FlowPhase::Board);
        task.flow.ShowBoard(1920, 1080);
        task.SelectSample();
        task.flow.MakeRecord();
        EXPECT_EQ(task.flow.phase(), FlowPhase::Saving);
        task.host.log.clear();
        EXPECT_EQ(task.flow.PressAt({ 584 + 70, 188 + 120 }).result, PressResult::Nothing);
        EXPECT_EQ(task.flow.PressAt({ 10, 10 }).result, PressResult::Nothing);  // the hidden square
        EXPECT_EQ(task.flow.PressPicture(30).result, PressResult::Nothing);
        EXPECT_EQ(task.flow.KeyDown(FormKey::Escape, false, true), KeyAction::Swallow);
        EXPECT_EQ(task.flow.KeyDown(FormKey::Enter, true, true), KeyAction::Swallow);
        EXPECT_EQ(task.host.log, Log {});
        EXPECT_EQ(task.flow.state().Presses.size(), 11u);
        task.flow.Saved({ NewFileStatus::Failed, "P01_001.txt", "the folder is gone" });
        EXPECT_EQ(task.flow.phase(), endOnError ? FlowPhase::Ended : FlowPhase::Board) << endOnError;
        EXPECT_EQ(task.host.log.back() == "halt", endOnError) << endOnError;
        if (endOnError)
            continue;
        EXPECT_EQ(task.flow.PressPicture(30).result, PressResult::Pressed);
        task.flow.PressPicture(30);
        task.flow.MakeRecord();
        task.flow.Saved({ NewFileStatus::Written, "P01_001.txt", {} });
        EXPECT_EQ(task.flow.phase(), FlowPhase::Ended);
    }
}

// Start-up holds the phase until the board is built; a damaged picture stops it there,
// or ends the task where errors end it; a refusal ends it before any board.
TEST(TaskFlow, ThePhaseEndsAtARefusalOrAStoppedBoardWhereErrorsEndTheTask)
{
    for (const bool endOnError : { false, true }) {
        RecordingHost host;
        TaskFlow flow { host };
        flow.EndOnError(endOnError);
        flow.Start({ "tangram-task", "file=P01" });
        EXPECT_EQ(flow.phase(), FlowPhase::Starting);
        Stimuli stimuli = NoPictures();
        stimuli[4] = { PictureStatus::Damaged, {}, "it ends early" };
        flow.WindowDrawn();
        flow.PicturesRead(std::move(stimuli));
        EXPECT_FALSE(flow.BuildBoard());
        EXPECT_EQ(flow.phase(), endOnError ? FlowPhase::Ended : FlowPhase::Starting) << endOnError;
        EXPECT_EQ(host.log.back() == "halt", endOnError) << endOnError;
    }
    RecordingHost host;
    TaskFlow flow { host };
    flow.Refuse("The folder cannot be written.");
    EXPECT_EQ(flow.phase(), FlowPhase::Ended);
    EXPECT_EQ(host.log, (Log { "error: The folder cannot be written.", "halt" }));
    flow.WindowDrawn();
    flow.PicturesRead(NoPictures());
    EXPECT_EQ(host.log.size(), 2u);  // no Timer1 after the end
}

// Presses toggle frames and count toward the eleven, each frame's press read on the
// clock and a tile's not; every way out halts at once.
TEST(TaskFlow, PressesCountTowardElevenAndLeavingHalts)
{
    BuiltTask task;
    for (int n = 1; n <= 10; ++n)
        task.flow.Press(FrameItem(n));
    EXPECT_FALSE(task.flow.board().confirmable());
    task.flow.Press(FrameItem(30));
    EXPECT_TRUE(task.flow.board().confirmable());
    task.flow.Press(FrameItem(30));  // a second press takes it back
    task.flow.Press(0);              // a tile: no selection
    EXPECT_FALSE(task.flow.board().confirmable());
    EXPECT_EQ(task.host.log, Log(12, "counter 1000"));
    task.host.log.clear();
    task.flow.Leave();
    EXPECT_EQ(task.host.log, Log { "halt" });
    EXPECT_TRUE(task.host.saved.empty());
}

// A simulated run presses pictures by number: the same press as on its frame, and
// nothing for a number the board has no frame for.
TEST(TaskFlow, APressOnAPictureIsThePressOnItsFrame)
{
    BuiltTask byPicture;
    BuiltTask byFrame;
    for (const int n : { 30, 1, 30, 15 }) {
        const PressAnswer answer = byPicture.flow.PressPicture(n);
        const PressAnswer expected = byFrame.flow.Press(FrameItem(n));
        EXPECT_EQ(answer.result, PressResult::Pressed) << n;
        EXPECT_EQ(answer.picture, n);
        EXPECT_EQ(answer.selected, expected.selected) << n;
        EXPECT_EQ(answer.countText, expected.countText) << n;
    }
    EXPECT_FALSE(byPicture.flow.board().selected(30));
    EXPECT_TRUE(byPicture.flow.board().selected(15));
    EXPECT_EQ(byPicture.flow.state().Presses.size(), 4u);
    for (const int n : { 0, -1, kTileCount + 1 })
        EXPECT_EQ(byPicture.flow.PressPicture(n).result, PressResult::Nothing) << n;
    EXPECT_EQ(byPicture.flow.state().Presses.size(), 4u);
}

// A study's own test of its timeline: the board with no picture takes presses as a
// participant's does, and the record says the run was simulated, however the machine
// is named.
TEST(TaskFlow, ASimulatedRunsRecordSaysSo)
{
    for (const bool before : { true, false }) {
        RecordingHost host;
        TaskFlow flow { host };
        if (before)
            flow.Simulate();
        flow.Start({ "tangram-task", "file=P01" });
        if (!before)
            flow.Simulate();
        flow.WindowDrawn();
        ASSERT_TRUE(flow.BuildBoardWithoutPictures());
        EXPECT_EQ(flow.board().items().size(), std::size_t(2 * kTileCount));
        for (int n : { 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21 })
            EXPECT_EQ(flow.PressPicture(n).result, PressResult::Pressed) << n;
        const std::string record = flow.MakeRecord();
        EXPECT_NE(record.find("compmac       :\tsimulated\r\n"), std::string::npos) << record;
        EXPECT_NE(record.find("compname      :\tLAB-PC-07\r\n"), std::string::npos) << record;
        EXPECT_EQ(record.find("001A2B3C4D5E"), std::string::npos) << record;
    }
    // A participant's run keeps the machine's own.
    BuiltTask real;
    real.SelectSample();
    EXPECT_NE(real.flow.MakeRecord().find("001A2B3C4D5E"), std::string::npos);
}

// A press at a window point, as every form hands it over: the hidden square leaves, the
// panel once shown lies above it, and the topmost frame under the press toggles.
TEST(TaskFlow, APressLandsOnTheTopmostFrameOrTheHiddenSquare)
{
    struct Case {
        const char* what;
        Point at;
        int monitorWidth, monitorHeight;  // the board shown on a monitor this size; 0 by 0: not yet
        PressResult result;
        int picture;
    };
    // On a 1920 by 1080 monitor the panel lies from (584, 188).
    const Case cases[] = {
        { "corner before the board", { 0, 0 }, 0, 0, PressResult::Leave, 0 },
        { "corner's last pixel", { 64, 56 }, 1920, 1080, PressResult::Leave, 0 },
        { "just right of the corner", { 65, 0 }, 1920, 1080, PressResult::Nothing, 0 },
        { "just below the corner", { 0, 57 }, 1920, 1080, PressResult::Nothing, 0 },
        { "black screen", { 100, 900 }, 1920, 1080, PressResult::Nothing, 0 },
        { "where the panel will be, before it shows", { 584 + 100, 188 + 100 }, 0, 0, PressResult::Nothing, 0 },
        { "picture of tile 1", { 584 + 70, 188 + 120 }, 1920, 1080, PressResult::Pressed, 1 },
        { "outline of frame 30", { 584 + 630 - 4, 188 + 510 - 4 }, 1920, 1080, PressResult::Pressed, 30 },
        { "just past frame 30", { 584 + 630 + 104, 188 + 510 + 104 }, 1920, 1080, PressResult::Nothing, 0 },
        { "empty frame 7 (no picture)", { 584 + 130 + 50, 188 + 180 + 50 }, 1920, 1080, PressResult::Pressed, 7 },
        { "panel between frames", { 584 + 5, 188 + 5 }, 1920, 1080, PressResult::Nothing, 0 },
        { "the confirm button's place", { 584 + 600, 188 + 660 }, 1920, 1080, PressResult::Nothing, 0 },
        // On an 800 by 600 monitor the panel (from 24, -52) covers most of the corner.
        { "corner under a panel", { 30, 10 }, 800, 600, PressResult::Nothing, 0 },
        { "corner beside a hidden panel", { 30, 10 }, 0, 0, PressResult::Leave, 0 },
        { "frame 11 on a small monitor", { 24 + 270 + 50, -52 + 70 + 50 }, 800, 600, PressResult::Pressed, 11 },
    };
    for (const Case& c : cases) {
        BuiltTask task(HundredPixelPictures());
        if (c.monitorWidth)
            task.flow.ShowBoard(c.monitorWidth, c.monitorHeight);
        const PressAnswer answer = task.flow.PressAt(c.at);
        EXPECT_EQ(static_cast<int>(answer.result), static_cast<int>(c.result)) << c.what;
        EXPECT_EQ(answer.picture, c.picture) << c.what;
        const bool pressed = c.result == PressResult::Pressed;
        EXPECT_EQ(answer.toggled, pressed) << c.what;
        if (pressed) {
            EXPECT_TRUE(task.flow.board().selected(c.picture)) << c.what;
        }
        EXPECT_EQ(task.flow.board().selectedCount(), pressed ? 1 : 0) << c.what;
        // A press on a frame reads the clock for the press log; leaving halts.
        EXPECT_EQ(task.host.log, c.result == PressResult::Leave ? Log { "halt" }
                                 : pressed                      ? Log { "counter 1000" }
                                                                : Log {}) << c.what;
    }
}

// What a press changed is named where the window shows it: the frame, then the count;
// a second press on it takes it back, as a double click does.
TEST(TaskFlow, APressNamesWhatToDrawAgain)
{
    BuiltTask task(HundredPixelPictures());
    task.flow.ShowBoard(1920, 1080);
    const Point origin = task.flow.panelOrigin();
    EXPECT_TRUE(task.flow.boardShown());
    EXPECT_EQ(origin.x, 584);
    EXPECT_EQ(origin.y, 188);
    const Rect frame = task.flow.board().items()[FrameItem(11)].bounds;
    const Rect frameOnWindow { origin.x + frame.left, origin.y + frame.top, frame.width, frame.height };
    const Rect countOnWindow { origin.x + kCountLabel.bounds.left, origin.y + kCountLabel.bounds.top,
                               kCountLabel.bounds.width, kCountLabel.bounds.height };
    const Point onFrame { frameOnWindow.left + 50, frameOnWindow.top + 50 };
    for (bool selected : { true, false }) {
        const PressAnswer answer = task.flow.PressAt(onFrame);
        ASSERT_EQ(answer.result, PressResult::Pressed);
        EXPECT_EQ(answer.picture, 11);
        EXPECT_TRUE(answer.toggled);
        EXPECT_EQ(answer.repaint, (std::vector<Rect> { frameOnWindow, countOnWindow }));
        EXPECT_EQ(task.flow.board().selected(11), selected);
    }
    EXPECT_EQ(task.flow.board().countText(), "0");
    EXPECT_EQ(task.host.log, (Log { "counter 1000", "counter 1000" }));
}

// The answer to a press says what the board now shows, so that a form draws from it
// alone: the frame's colour, the count and its colour, whether the button takes presses.
TEST(TaskFlow, APressAnswersWhatTheBoardNowShows)
{
    BuiltTask task(HundredPixelPictures());
    task.flow.ShowBoard(1920, 1080);
    const auto pressFrame = [&](int n) {
        const Rect frame = task.flow.board().items()[FrameItem(n)].bounds;
        return task.flow.PressAt({ 584 + frame.left + 50, 188 + frame.top + 50 });
    };
    for (int n : { 1, 2, 3, 4, 5, 6, 7, 11, 12, 13 }) {
        const PressAnswer answer = pressFrame(n);
        EXPECT_TRUE(answer.selected) << n;
        EXPECT_EQ(answer.outline, kGreen) << n;
        EXPECT_EQ(answer.countColour, kRed) << n;
        EXPECT_FALSE(answer.confirmable) << n;
    }
    PressAnswer answer = pressFrame(21);
    EXPECT_EQ(answer.countText, "11");
    EXPECT_EQ(answer.countColour, kGreen);
    EXPECT_TRUE(answer.confirmable);
    answer = pressFrame(21);
    EXPECT_FALSE(answer.selected);
    EXPECT_EQ(answer.outline, kSilver);
    EXPECT_EQ(answer.countText, "10");
    EXPECT_EQ(answer.countColour, kRed);
    EXPECT_FALSE(answer.confirmable);
}

// A panel fitted to a small window (a browser's) takes presses where it is drawn, and
// names what to draw again there; too small to judge, it takes none.
TEST(TaskFlow, APressOnAFittedPanelLandsWhereItIsDrawn)
{
    BuiltTask task(HundredPixelPictures());
    task.flow.ShowBoard(FitPanel(1000, 600));
    const PanelFit fit = task.flow.panelFit();
    ASSERT_LT(fit.scale, 1.0);
    const Rect frame = task.flow.board().items()[FrameItem(30)].bounds;
    const Rect shown = WindowRect(frame, fit);
    const PressAnswer answer = task.flow.PressAt({ shown.left + shown.width / 2, shown.top + shown.height / 2 });
    ASSERT_EQ(answer.result, PressResult::Pressed);
    EXPECT_EQ(answer.picture, 30);
    ASSERT_FALSE(answer.repaint.empty());
    EXPECT_EQ(answer.repaint[0], shown);
    EXPECT_EQ(task.flow.PressAt({ shown.right() + 2, shown.top + 5 }).result, PressResult::Nothing);

    task.flow.ShowBoard(FitPanel(300, 300));
    EXPECT_FALSE(task.flow.boardShown());
    EXPECT_EQ(task.flow.PressAt({ 150, 150 }).result, PressResult::Nothing);
    EXPECT_EQ(task.flow.board().selectedCount(), 1);
}

// Escape leaves whatever has the focus, unless the ways out are closed (a task inside a
// longer session); then neither Escape nor the hidden square does anything.
TEST(TaskFlow, TheWaysOutLeaveUnlessClosed)
{
    for (bool allowed : { true, false }) {
        BuiltTask task(HundredPixelPictures());
        task.flow.AllowLeave(allowed);
        task.flow.ShowBoard(1920, 1080);
        EXPECT_EQ(task.flow.KeyDown(FormKey::Escape, true, true), allowed ? KeyAction::Halt : KeyAction::Swallow) << allowed;
        EXPECT_EQ(task.flow.PressAt({ 10, 10 }).result, allowed ? PressResult::Leave : PressResult::Nothing) << allowed;
        EXPECT_EQ(task.host.log, allowed ? (Log { "halt", "halt" }) : Log {}) << allowed;
        // The other keys are answered as ever, and the board still takes presses.
        EXPECT_EQ(task.flow.KeyDown(FormKey::Tab, false, true), KeyAction::FocusButton) << allowed;
        EXPECT_EQ(task.flow.KeyDown(FormKey::Space, true, true), KeyAction::Swallow) << allowed;
        EXPECT_EQ(task.flow.PressAt({ 584 + 70, 188 + 120 }).result, PressResult::Pressed) << allowed;
    }
}

// The press log holds every press on a picture with the clock's reading at it, a press
// taking a picture back and the same picture pressed again included, and the confirm
// press last, at the record's duration; a failed save's confirm press gives way to the
// next one's, as the record's duration does.
TEST(TaskFlow, ThePressLogFollowsThePressesToTheRecordsDuration)
{
    struct Press {
        int frame;  // 0: a tile, which selects nothing
        std::int64_t at;  // counter, in ms
    };
    const std::vector<Press> presses = { { 3, 1200 }, { 30, 1500 }, { 30, 1501 }, { 0, 1600 }, { 30, 2000 },
                                         { 1, 2500 }, { 2, 2501 }, { 4, 3000 }, { 5, 3300 }, { 6, 3700 },
                                         { 7, 4100 }, { 11, 5000 }, { 12, 5050 }, { 13, 5400 }, { 3, 6000 }, { 3, 6010 } };
    BuiltTask task;
    std::vector<PressRow> rows;
    for (const Press& press : presses) {
        task.host.counter = press.at;
        if (press.frame == 0) {
            task.flow.Press(0);
            continue;
        }
        task.flow.Press(FrameItem(press.frame));
        rows.push_back({ press.at - 1000, press.frame, task.flow.board().selected(press.frame) });
    }
    ASSERT_TRUE(task.flow.board().confirmable());
    task.host.saveOutcome = { NewFileStatus::Failed, {}, "No space left on device" };
    task.host.counter = 9000;
    task.flow.Confirm();
    task.host.saveOutcome = {};
    task.host.counter = 1000 + SampleFacts().durationMs;
    task.flow.Confirm();
    ASSERT_EQ(task.host.pressLogs.size(), 2u);
    const Outcome<std::vector<PressRow>> parsed = ParsePressLog(task.host.pressLogs[1]);
    ASSERT_TRUE(parsed.ok()) << parsed.reason << "\n" << task.host.pressLogs[1];
    rows.push_back({ SampleFacts().durationMs, 0, false });
    ASSERT_EQ(parsed.value.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(parsed.value[i].ms, rows[i].ms) << "row " << i + 1;
        EXPECT_EQ(parsed.value[i].picture, rows[i].picture) << "row " << i + 1;
        EXPECT_EQ(parsed.value[i].selected, rows[i].selected) << "row " << i + 1;
    }
    EXPECT_EQ(parsed.value.back().ms, ParseResultRecord(task.host.saved[1]).value.durationMs);
    EXPECT_EQ(ParsePressLog(task.host.pressLogs[0]).value.back().ms, 8000);
    EXPECT_EQ(FinalSelection(parsed.value), (std::vector<int> { 30, 1, 2, 4, 5, 6, 7, 11, 12, 13, 3 }));
}

namespace {

std::optional<FormKey> KeyNamed(const std::string& name)
{
    struct Named {
        const char* name;
        FormKey key;
    };
    static const Named keys[] = { { "Escape", FormKey::Escape }, { "Tab", FormKey::Tab }, { "Enter", FormKey::Enter },
                                  { "KeypadEnter", FormKey::Enter }, { "Space", FormKey::Space },
                                  { "Letter", FormKey::Other } };
    for (const Named& named : keys) {
        if (name == named.name)
            return named.key;
    }
    return std::nullopt;
}

} // namespace

// The table the front ends' suites run against the real windows and the page, played
// here as a form plays it: each event one call, and the button's focus as the answers
// leave it (a disabled button keeps no focus).
TEST(TaskFlow, PressesAndKeysEndAsOnEveryFrontEnd)
{
    const std::vector<InputCase> cases = InputCases();
    ASSERT_FALSE(cases.empty());
    for (const InputCase& c : cases) {
        BuiltTask task(HundredPixelPictures());
        task.flow.ShowBoard(1920, 1080);
        const Point origin = task.flow.panelOrigin();
        bool focused = false;
        std::array<bool, kTileCount + 1> selected {};
        const auto halted = [&] { return std::find(task.host.log.begin(), task.host.log.end(), "halt") != task.host.log.end(); };
        for (const InputStep& step : c.steps) {
            if (halted())
                break;
            if (step.kind == InputStep::Kind::Key) {
                const std::optional<FormKey> key = KeyNamed(step.name);
                ASSERT_TRUE(key) << c.name << ": " << step.name;
                switch (task.flow.KeyDown(*key, focused, task.flow.board().confirmable())) {
                case KeyAction::FocusButton: focused = true; break;
                case KeyAction::PressButton: task.flow.Confirm(); break;
                case KeyAction::Halt:
                case KeyAction::Swallow: break;
                }
                continue;
            }
            if (step.kind == InputStep::Kind::Corner) {
                task.flow.PressAt({ 0, 0 });
                continue;
            }
            const int n = step.picture;
            const Rect frame = task.flow.board().items()[FrameItem(n)].bounds;
            const Point centre { origin.x + frame.left + frame.width / 2, origin.y + frame.top + frame.height / 2 };
            for (int press = 0; press < (step.name == "double" ? 2 : 1); ++press) {
                const PressAnswer answer = task.flow.PressAt(centre);
                ASSERT_EQ(answer.result, PressResult::Pressed) << c.name << ": " << n;
                selected[n] = !selected[n];
                EXPECT_EQ(answer.selected, selected[n]) << c.name << ": " << n;
                focused = focused && answer.confirmable;
            }
        }
        EXPECT_EQ(task.host.saved.size(), c.outcome == "save" ? 1u : 0u) << c.name;
        EXPECT_EQ(halted(), c.outcome != "stay") << c.name;
        if (c.outcome != "save" || task.host.saved.empty())
            continue;
        EXPECT_EQ(selected, c.selected()) << c.name;
        const ParsedRecord record = ParseResultRecord(task.host.saved[0]);
        ASSERT_TRUE(record.ok()) << c.name;
        EXPECT_EQ((std::array<int, 3> { record.value.latwe, record.value.srednie, record.value.trudne }), c.groups()) << c.name;
    }
}
