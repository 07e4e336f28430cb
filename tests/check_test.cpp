// The study-folder check's findings, each run in a scratch study folder, with stand-ins
// for what only a front end can tell (the monitor, the board's font, the board's picture).
// Runs natively and under Wine.
#include "board.h"
#include "start_rules.h"
#include "task_clock.h"
#include "study_check.h"
#include "test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The callback stbi_write_png_to_func hands its output to; context is the std::string whose
// address Png passes. The size goes along because PNG bytes hold NULs, and appending keeps earlier
// pieces if the output comes in more than one.
void Append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A PNG of one grey; with seeThrough, its top row is transparent and stores black.
std::string Png(int width, int height, bool seeThrough = false)
{
    std::vector<std::uint8_t> rgba;
    // Rows go in from the top and pixels from the left, four bytes each, which is the order the
    // encoder reads.
    for (int y = 0; y < height; ++y) {
        // Only the first row is clear, so the count of transparent pixels equals the width:
        // Png(20, 10, true) has 20 of its 200, the numbers a case below expects in the warning.
        const bool clear = seeThrough && y == 0;
        const std::uint8_t grey = clear ? 0 : 128;
        const std::uint8_t alpha = clear ? 0 : 255;
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), { grey, grey, grey, alpha });
    }
    std::string bytes;
    // The 4 is the number of channels and the last argument the length of a row in bytes, with no
    // padding between rows: 400 for a picture 100 wide.
    stbi_write_png_to_func(Append, &bytes, width, height, 4, rgba.data(), width * 4);
    return bytes;
}

// All thirty pictures, each filling its 100 x 100 place exactly.
void Pictures()
{
    // Encoded once and written thirty times, since the pictures may be alike: the findings tested
    // here turn on size, transparency and damage.
    const std::string picture = Png(100, 100);
    for (int n = 1; n <= kTileCount; ++n)
        WriteAll(StimulusPath(n), picture);
}

// The thirty pictures with picture n's bytes in place of its own.
std::function<void()> With(int n, const std::string& bytes)
{
    // Both values are captured by copy, because the closure sits in the table of cases and runs
    // long after the temporary string from Png has gone. The good pictures are written first; the
    // other way round they would overwrite the odd one.
    return [n, bytes] {
        Pictures();
        WriteAll(StimulusPath(n), bytes);
    };
}

// Builds the start of a report line as the check prints it, so that the cases compare the severity
// together with the text.
std::string Line(Severity severity, const std::string& text)
{
    // Each word is filled up with blanks to nine characters, so the texts line up in a column:
    // "ok" takes seven blanks, "warning" and "problem" two each.
    switch (severity) {
    case Severity::Ok: return "ok       " + text;
    case Severity::Warning: return "warning  " + text;
    case Severity::Problem: return "problem  " + text;
    }
    // Reached only by a value outside the three cases; without it the function would run off its
    // end with no value to return.
    return text;
}

// Not a picture that could be decoded, only bytes to recognise: the test wants them back from the
// saved file unchanged. The escape ends after 89 because P is no hexadecimal digit.
const std::string kBoardBytes = "\x89PNG the board";

// What a front end would tell, each part replaceable.
struct FrontEnd {
    // The defaults describe a machine that gives no warning and no problem, so a case names just
    // the member it changes, as in { .font = "DejaVu Sans" }. An empty optional stands for having
    // no display.
    std::optional<MonitorFacts> monitor = MonitorFacts { 0, 1920, 1080, 60 };
    std::string font = kBoardFontFamily;
    // The board's PNG bytes, a failure, or none at all where the front end cannot draw.
    std::optional<Outcome<std::string>> board = Worked(kBoardBytes);
};

// What one run of the check gave: its exit code, the text on each of its two streams, and how
// often it asked for the board's picture.
struct Report {
    int code;
    std::string out;
    std::string err;
    int boardsDrawn;
};

// Runs the whole check in the current folder with the given front end. The callbacks refer to the
// locals and to front, which is enough because they are called for this one run alone. The folder
// has to be set up and made current beforehand.
Report Check(const std::vector<std::string>& arguments, const FrontEnd& front = {})
{
    int drawn = 0;
    CheckFrontEnd frontEnd;
    frontEnd.monitor = [&] { return front.monitor; };
    frontEnd.boardFont = [&] { return front.font; };
    // The callback stays unset when there is no board value, which tells the check that this front
    // end cannot draw. A board value holding a failure is another matter: the callback is there,
    // is called, and reports the reason.
    if (front.board)
        frontEnd.drawBoard = [&](Stimuli) {
            // Counted before the result is looked at, so a drawing that fails counts too: the "no
            // memory" case expects one board drawn and no file.
            ++drawn;
            return *front.board;
        };
    // The program's name goes first, as in main's arguments, so the caller passes only what a user
    // would type after it.
    std::vector<std::string> all { "tangram-check" };
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::ostringstream out;
    std::ostringstream err;
    // Run as a statement of its own, so that the streams and the counter are read after the check
    // has finished with them.
    const int code = RunStudyCheck(all, frontEnd, out, err);
    return { code, out.str(), err.str(), drawn };
}

bool HasLine(const std::string& report, const std::string& start)
{
    // A line end put before both texts makes a match possible only at the start of a line, the
    // first included. In "a\nb c" the start "b" is found and "c" is not. A start may end in a line
    // end of its own, which then pins the whole line.
    return ("\n" + report).find("\n" + start) != std::string::npos;
}

using StudyCheck = InScratchDirectory;

} // namespace

// A study folder as the researcher left it, and what the check says of it.
TEST_F(StudyCheck, EachFolderGetsItsFindingsAndExitCode)
{
    // Rows are filled in by position. The last two members have defaults, so most rows stop early,
    // but a row that changes the front end must still write an empty {} for absent when it has
    // none.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<std::string> arguments;
        int code;
        std::vector<std::string> lines;   // each starts a line of the report
        std::vector<std::string> absent = {};  // none starts one
        FrontEnd front = {};
    };
    // The same line is expected where pictures are smaller than their places or partly
    // transparent: those are warnings on top of it. A picture that is too large must keep it away.
    const std::string allFit = "tangram/: all 30 pictures are whole and fit their 100 x 100 places";
    // Expected by the cut-off picture's case, and searched for in each report further down to
    // learn whether a board should have been drawn.
    const std::string noBoard = "the board's picture was not drawn: the task would stop before the board";
    // A PNG opens with an 8-byte signature and a 25-byte header chunk, 33 bytes together. Cut at
    // 60, the file still states its size of 40 x 40 but breaks off inside the pixel data, so the
    // damage shows only when the pixels are read.
    const std::string cutPng = Png(40, 40).substr(0, 60);
    // Warnings leave the exit code at 0, and a single problem makes it 1. The expected texts are
    // starts of lines, and the order in which the report gives them is not compared.
    const Case cases[] = {
        { "a folder a session can run in", Pictures, { "file=P01" }, 0,
          { Line(Severity::Ok, allFit), Line(Severity::Ok, "a new file can be made in the study folder "),
            Line(Severity::Ok, "the first record would be P01_001.txt"),
            Line(Severity::Ok, "the board as the participant will see it: tangram-check-board.png"),
            "A session can run as is (0 warnings)." } },
        { "pictures smaller than their places",
          [] {
              Pictures();
              // Written before picture 4, yet expected after it: the report goes by number. The
              // frame is usually the picture plus 8, so 80 gives 88 and 100 gives 108, but the 1 x
              // 1 picture is expected in a full frame of 108 x 108.
              WriteAll(StimulusPath(30), Png(1, 1));
              WriteAll(StimulusPath(4), Png(80, 80));
          },
          { "file=P01" }, 0,
          { Line(Severity::Ok, allFit),
            Line(Severity::Warning, "2 pictures are smaller than 100 x 100: tangram/tangram04.png (80 x 80, in a frame "
                                    "of 88 x 88), tangram/tangram30.png (1 x 1, in a frame of 108 x 108). Each sits at "
                                    "the top left of its place and its frame shrinks to it, where a whole picture's "
                                    "frame is 108 x 108; tangram-check-board.png shows how") } },
        { "a picture beside the thirty",
          [] {
              Pictures();
              WriteAll("tangram/tangram31.png", Png(100, 100));
              // Has a number the board uses but another ending and a capital T, so it stands
              // beside tangram05.png instead of replacing it. The report names it before
              // tangram31.png, capitals sorting first.
              WriteAll("tangram/Tangram05.jpg", Png(100, 100));
              // No picture, so the expected warning does not name it.
              WriteAll("tangram/notes.txt", "mine");
          },
          { "file=P01" }, 0,
          { Line(Severity::Warning, "tangram/Tangram05.jpg, tangram/tangram31.png are not shown: the board shows "
                                    "tangram/tangram01.png to tangram30.png alone"),
            Line(Severity::Ok, allFit) } },
        { "a picture one pixel too wide", With(5, Png(101, 100)), { "file=P01" }, 1,
          { Line(Severity::Problem, "tangram/tangram05.png is 101 x 100 pixels, larger than its 100 x 100 place: "
                                    "it spills over its neighbours"),
            "A session cannot run as is: 1 problem, 0 warnings." },
          { Line(Severity::Ok, "tangram/:") } },
        { "a picture one pixel too high", With(30, Png(100, 101)), { "file=P01" }, 1,
          { Line(Severity::Problem, "tangram/tangram30.png is 100 x 101 pixels, larger than its 100 x 100 place") } },
        { "no folder of pictures", [] {}, { "file=P01" }, 1,
          { Line(Severity::Problem, "there is no folder tangram/ here: the participant would see thirty empty frames") } },
        { "a file named tangram", [] { WriteAll("tangram", "not a folder"); }, { "file=P01" }, 1,
          { Line(Severity::Problem, "tangram is not a folder: the participant would see thirty empty frames") } },
        { "a missing picture",
          [] {
              Pictures();
              // The expected line ends right after "an empty frame", line end included: with no
              // file of that number under another ending, there must be no hint about renaming.
              fs::remove(StimulusPath(7));
          },
          { "file=P01" }, 1,
          { Line(Severity::Problem, "tangram/tangram07.png is missing: the participant would see an empty frame\n"),
            Line(Severity::Ok, "the board as the participant will see it") } },
        { "a picture under another ending",
          [] {
              Pictures();
              // Picture 17 is now missing and a file of its number lies beside the gap, which
              // brings out the longer message with the hint to rename it.
              fs::rename(StimulusPath(17), "tangram/tangram17.jpg");
          },
          { "file=P01" }, 1,
          { Line(Severity::Problem, "tangram/tangram17.png is missing: the participant would see an empty frame; "
                                    "tangram/tangram17.jpg is there: rename it tangram17.png") } },
        { "a cut-off picture", With(12, cutPng), { "file=P01" }, 1,
          { Line(Severity::Problem, "Cannot show the picture tangram/tangram12.png: damaged PNG picture"),
            Line(Severity::Warning, noBoard) } },
        { "a picture with transparent areas", With(9, Png(20, 10, true)), { "file=P01" }, 0,
          { Line(Severity::Warning, "tangram/tangram09.png has transparent areas (20 of its 200 pixels): the board shows "
                                    "them as black (#000000), not see-through; tangram-check-board.png shows how"),
            Line(Severity::Ok, allFit), "A session can run as is (2 warnings)." } },
        { "a record under the code already",
          [] {
              Pictures();
              WriteAll("P01_001.txt", "an earlier record\r\n");
          },
          { "file=P01" }, 0,
          { Line(Severity::Warning, "records for P01 exist already: P01_001.txt. Is this participant's code right?"),
            Line(Severity::Ok, "the first record would be P01_002.txt") } },
        { "two records under the code already",
          [] {
              Pictures();
              WriteAll("P01_001.txt", "");
              WriteAll("P01_002.txt", "");
          },
          { "file=P01" }, 0,
          { Line(Severity::Warning, "records for P01 exist already: P01_001.txt, P01_002.txt. Is"),
            Line(Severity::Ok, "the first record would be P01_003.txt") } },
        { "four records under the code already",
          [] {
              Pictures();
              // With four records the warning shortens the list to the first and the last, where
              // two are named in full.
              for (int k = 1; k <= 4; ++k)
                  WriteAll(ResultFileName("P01", k), "");
          },
          { "file=P01" }, 0,
          { Line(Severity::Warning, "records for P01 exist already: P01_001.txt ... P01_004.txt. Is"),
            Line(Severity::Ok, "the first record would be P01_005.txt") } },
        { "a gap among the records",
          [] {
              Pictures();
              WriteAll("P01_001.txt", "");
              // Number 2 is free, so the run of records counted from 1 ends at the first. The
              // warning names that one alone, and the next record fills the gap instead of
              // becoming number 4.
              WriteAll("P01_003.txt", "");
          },
          { "file=P01" }, 0,
          { Line(Severity::Warning, "records for P01 exist already: P01_001.txt. Is"),
            Line(Severity::Ok, "the first record would be P01_002.txt") } },
        { "a press log left without its record",
          [] {
              Pictures();
              WriteAll("P01_001.txt", "");
              WriteAll("P01_002.presses.csv", "");
              WriteAll("P01_003.txt", "");
          },
          { "file=P01" }, 0,
          { Line(Severity::Warning, "records for P01 exist already: P01_001.txt. Is"),
            Line(Severity::Ok, "the first record would be P01_002.txt") } },
        { "no participant's code", Pictures, {}, 0,
          { Line(Severity::Warning, "no participant's code was checked, since none was given: without file=, records "
                                    "are named by the start time, as za_ravuroz_") },
          { Line(Severity::Ok, "the first record would be") } },
        { "a blank in the code", Pictures, { "file=P01", "07" }, 1,
          { Line(Severity::Problem, "The name given by file= goes on past a blank: \"file=P01 07\" was typed") } },
        { "a code that cannot name a file", Pictures, { "file=P|1" }, 1,
          { Line(Severity::Problem, "file=P|1 cannot name a record: it holds the character |") },
          { Line(Severity::Ok, "the first record would be") } },
        { "a folder in the code not made yet", Pictures, { "file=data/P01" }, 1,
          { Line(Severity::Problem, "the folder data/ named by file=data/P01 does not exist: no record could be saved "
                                    "until it is made") } },
        { "a folder in the code made", [] { Pictures(); fs::create_directory("data"); }, { "file=data/P01" }, 0,
          { Line(Severity::Ok, "a new file can be made in the folder data/, forced to disk and removed"),
            Line(Severity::Ok, "the first record would be data/P01_001.txt") } },
        { "no display", Pictures, { "file=P01" }, 0,
          { Line(Severity::Warning, "the monitor was not checked: there is no display") }, {},
          { .monitor = std::nullopt } },
        { "a monitor too small for the board", Pictures, { "file=P01" }, 1,
          { Line(Severity::Problem, "the monitor's 640 x 480 pixels cannot hold the 753 x 705 board") }, {},
          { .monitor = MonitorFacts { 0, 640, 480, 60 } } },
        { "another font", Pictures, { "file=P01" }, 0,
          { Line(Severity::Warning, "the board's font Calibri is not installed, nor Carlito") }, {},
          { .font = "DejaVu Sans" } },
        { "a board the front end could not draw", Pictures, { "file=P01" }, 0,
          { Line(Severity::Warning, "the board's picture was not saved to tangram-check-board.png: no memory") }, {},
          { .board = Failed<std::string>("no memory") } },
        { "a front end that draws no board", Pictures, { "file=P01" }, 0, {},
          { Line(Severity::Ok, "the board as"), Line(Severity::Warning, "the board's picture") },
          { .board = std::nullopt } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one scratch folder, so it is emptied for each. The process steps out
        // first, because Windows does not remove a folder that is some process's current one, and
        // steps in again before setup, whose paths are relative.
        fs::current_path(previous);
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        fs::current_path(scratch);
        c.setup();
        // Taken after setup and before the check, to be compared with the names found afterwards.
        // Only the top level is listed, not what is inside tangram/.
        std::vector<fs::path> before;
        for (const auto& entry : fs::directory_iterator("."))
            before.push_back(entry.path().filename());
        const Report report = Check(c.arguments, c.front);
        EXPECT_EQ(report.code, c.code) << report.out;
        // Problems belong to the report on the output stream, so the error stream stays empty even
        // in rows with exit code 1.
        EXPECT_EQ(report.err, "");
        EXPECT_TRUE(HasLine(report.out, "Study folder: ")) << report.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(report.out, line)) << "no line " << line << "\nin\n" << report.out;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(HasLine(report.out, line)) << "a line " << line << "\nin\n" << report.out;
        // The board's picture is drawn only for a board the task would show, and saved as drawn.
        const bool stopped = HasLine(report.out, Line(Severity::Warning, noBoard));
        // The condition groups as (board and not stopped) ? 1 : 0. The cut-off picture gives 0,
        // while a missing picture still gives 1, since the board can be shown with an empty frame.
        EXPECT_EQ(report.boardsDrawn, c.front.board && !stopped ? 1 : 0);
        // The order matters: the board is looked into only once it is known to be there. The
        // file's existence is then compared both ways, so a failed drawing must leave none behind.
        const bool saved = c.front.board && !stopped && c.front.board->ok();
        EXPECT_EQ(fs::exists(kBoardPictureName), saved);
        if (saved) {
            EXPECT_EQ(ReadAll(kBoardPictureName), kBoardBytes);
        }
        // The check leaves nothing in the folder but the board's picture.
        if (saved)
            before.push_back(kBoardPictureName);
        std::vector<fs::path> after;
        for (const auto& entry : fs::directory_iterator("."))
            after.push_back(entry.path().filename());
        // Directory iteration has no fixed order, and the board's name was added at the end of the
        // first list, so both are sorted before they are compared.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

// What is no check of a folder: asking for help, or an argument the task would ignore.
TEST_F(StudyCheck, UsageIsToldWithoutAReport)
{
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string out;  // what the output starts with
        std::string err;
    };
    // Exit code 2 is kept apart from the 1 of a folder with problems. Asking for help wins over a
    // file= beside it, and a stray word is refused even when a proper file= follows.
    const Case cases[] = {
        { { "--help" }, 0, "Usage: tangram-check [file=PREFIX]\n", "" },
        { { "-h", "file=P01" }, 0, "Usage: tangram-check [file=PREFIX]\n", "" },
        { { "File=P01" }, 2, "",
          "tangram-check: the task takes only file=PREFIX, not 'File=P01'\nTry 'tangram-check --help' for more information.\n" },
        { { "P01", "file=P02" }, 2, "", "tangram-check: the task takes only file=PREFIX, not 'P01'\n" },
    };
    // The folder is made complete, so that a missing report or picture can only come from the
    // arguments. One setup serves all rows, since none of them may change the folder.
    Pictures();
    for (const Case& c : cases) {
        const Report report = Check(c.arguments);
        EXPECT_EQ(report.code, c.code) << c.arguments.front();
        EXPECT_EQ(report.out.substr(0, c.out.size()), c.out) << c.arguments.front();
        // Comparing the start with an empty text would pass whatever was printed, so rows that
        // expect no output need this check as well.
        if (c.out.empty()) {
            EXPECT_EQ(report.out, "");
        }
        EXPECT_EQ(report.err.substr(0, c.err.size()), c.err) << c.arguments.front();
        EXPECT_EQ(report.boardsDrawn, 0);
        EXPECT_FALSE(fs::exists(kBoardPictureName));
    }
}

#ifndef _WIN32
// A disk that takes no new file: the check says so, as a save would find it.
TEST_F(StudyCheck, AFolderThatTakesNoFileIsAProblem)
{
    // Written before the limit below is set, which would stop these files too.
    Pictures();
    // The limit lasts as long as the object full, so the lambda confines it to the check; the
    // assertions run after it has been lifted.
    const Report report = [] {
        // With a limit of 0 bytes a file can still be created, but the first byte written to it
        // fails with EFBIG, whose system text is the "File too large" looked for below.
        const FileSizeLimit full(0);
        return Check({ "file=P01" });
    }();
    EXPECT_EQ(report.code, 1);
    EXPECT_TRUE(HasLine(report.out, Line(Severity::Problem, "no record can be saved in the study folder "))) << report.out;
    EXPECT_NE(report.out.find(": File too large\n"), std::string::npos) << report.out;
    // The one entry allowed is the folder of pictures; a file left over from the attempt to save
    // would make two.
    EXPECT_TRUE(fs::is_empty(".") || std::distance(fs::directory_iterator("."), fs::directory_iterator()) == 1);
}
#endif

// This machine as the record will show it, and whether its monitor holds the board
// clear of the hidden exit in the top-left corner.
TEST(MachineFindings, TheMonitorMustHoldTheBoardClearOfTheHiddenExit)
{
    struct Case {
        const char* name;
        MachineIdentity identity;
        std::optional<MonitorFacts> monitor;
        std::string font;
        std::vector<Finding> expected;  // each finding's start; problems beyond these are faults
    };
    // The Ethernet address comes first and the computer's name second, as the first row's expected
    // lines show.
    const MachineIdentity lab { "001A2B3C4D5E", "LAB-PC-07" };
    // A rate of 0 stands for a display mode that reports none; other rows leave it at 60.
    const auto monitor = [](int width, int height, int rate = 60) { return MonitorFacts { 0, width, height, rate }; };
    // These two starts serve the rows that do not spell out the whole message. Neither is the
    // beginning of the other, so a row cannot pass with the wrong one of the two problems.
    const Finding covers { Severity::Problem, "on the monitor's " };
    const Finding cut { Severity::Problem, "the monitor's " };
    // The pairs of sizes step over the exit's edges. If the spare room is split evenly, 880 leaves
    // 127 pixels and a left margin of about 64, and 882 leaves 129 and about 65, the exit's width.
    // For the height, 816 and 818 leave 111 and 113, margins of about 56 and 57. Being clear on
    // one side is enough.
    const Case cases[] = {
        { "a lab PC", lab, monitor(1920, 1080), "Calibri",
          { { Severity::Ok, "compname: LAB-PC-07" }, { Severity::Ok, "compmac: 001A2B3C4D5E" }, { Severity::Ok, "username: badanie" },
            { Severity::Ok, "screen_x, screen_y, screen_fr: 1920, 1080, 60" }, { Severity::Ok, "the board's font: Calibri" } } },
        { "no name, no Ethernet", { "", "" }, monitor(1920, 1080), "Carlito",
          { { Severity::Warning, "compname: the computer's name cannot be read; records will leave it empty" },
            { Severity::Warning, "compmac: this machine has no Ethernet-type interface; records will leave it empty" },
            { Severity::Ok, "the board's font: Carlito" } } },
        { "no display", lab, std::nullopt, "",
          { { Severity::Warning, "the monitor was not checked: there is no display" },
            { Severity::Warning, "the board's font was not checked: the system did not say which font draws Calibri" } } },
        { "no refresh rate", lab, monitor(1024, 768, 0), "Calibri",
          { { Severity::Ok, "screen_x, screen_y, screen_fr: 1024, 768, 0 (the display mode reports no refresh rate)" } } },
        { "another font", lab, monitor(1024, 768), "DejaVu Sans",
          { { Severity::Warning, "the board's font Calibri is not installed, nor Carlito, which has the same widths: "
                                 "DejaVu Sans stands in and may cut the labels" } } },
        // The board's panel is 753 x 705, the hidden exit 65 x 57.
        { "the board just fits", lab, monitor(753, 705), "Calibri",
          { { Severity::Problem, "on the monitor's 753 x 705 pixels the board covers the hidden 65 x 57 exit in the top-left "
                                 "corner: a press there would end the task" } } },
        { "a pixel too narrow", lab, monitor(752, 705), "Calibri",
          { { Severity::Problem, "the monitor's 752 x 705 pixels cannot hold the 753 x 705 board: part of it would be cut off" } } },
        { "a pixel too low", lab, monitor(753, 704), "Calibri", { cut } },
        { "the board left of the exit's edge", lab, monitor(880, 768), "Calibri", { covers } },
        { "the board at the exit's right edge", lab, monitor(882, 768), "Calibri", {} },
        { "the board above the exit's edge", lab, monitor(800, 816), "Calibri", { covers } },
        { "the board at the exit's lower edge", lab, monitor(800, 818), "Calibri", {} },
        { "a monitor of 1024 x 768", lab, monitor(1024, 768), "Calibri", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user name is passed in as text, so the expected line does not depend on who runs the
        // test.
        const std::vector<Finding> findings = MachineFindings(c.identity, "badanie", c.monitor, c.font);
        for (const Finding& expected : c.expected) {
            const bool found = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
                return f.severity == expected.severity && f.text.starts_with(expected.text);
            });
            EXPECT_TRUE(found) << Line(expected.severity, expected.text);
        }
        const auto problems = [](const std::vector<Finding>& list) {
            return std::count_if(list.begin(), list.end(), [](const Finding& f) { return f.severity == Severity::Problem; });
        };
        // Findings beyond the expected ones are let through unless they are problems: their number
        // must agree. A row with an empty list thus demands none at all, and a monitor that is too
        // narrow must not be reported as covering the exit as well.
        EXPECT_EQ(problems(findings), problems(c.expected));
    }
}

// The board is drawn by the task's form with the program's name alone, so under a
// name from the clock. Where that name's path is too long, the form would end the
// process at once, and the report with it: no board then, and the report whole.
TEST_F(StudyCheck, NoBoardIsDrawnWhereTheFormWouldEndAtOnce)
{
    // A trial name: 250 characters of folder, a slash, the 26 of the clock's name and 8 for
    // _001.txt make 285, over the 259 Windows takes, while the folder's name alone stays within
    // 255. Where this is accepted, the short limit does not apply and there is nothing to test.
    if (CheckOutputPrefix(std::string(250, 'a') + "/" + ClockPrefix(LocalNow())).ok())
        GTEST_SKIP() << "this system takes paths far longer than any study folder's";
    // Room for P01_001.txt beside the save's temporary file, none for a name from the clock.
    const std::size_t length = 230;
    // The new folder needs a separator and at least one letter; without this the subtraction below
    // could wrap round, being unsigned.
    if (scratch.native().size() + 2 >= length)
        GTEST_SKIP() << "the scratch folder's path is already too long";
    // Fills the path up to exactly 230: a scratch path of 60 gets a separator and 169 letters.
    // P01_001.txt then ends at 230 + 1 + 11 = 242, within 259, while a record named by the clock
    // needs 230 + 1 + 34 = 265.
    const fs::path deep = scratch / std::string(length - scratch.native().size() - 1, 'd');
    fs::create_directory(deep);
    fs::current_path(deep);
    Pictures();
    const Report report = Check({ "file=P01" });
    // Left before the assertions, so that the deep folder is no longer the current one when the
    // scratch folder is cleared away.
    fs::current_path(scratch);
    EXPECT_EQ(report.boardsDrawn, 0) << report.out;
    EXPECT_TRUE(HasLine(report.out, Line(Severity::Warning, "the board's picture was not drawn: the task's form would end "
                                                            "at once here, since the full path would be ")))
        << report.out;
    // The record's own shorter name still fits, so the missing picture is only a warning and the
    // report goes on to its last line.
    EXPECT_TRUE(HasLine(report.out, Line(Severity::Ok, "the first record would be P01_001.txt"))) << report.out;
    EXPECT_TRUE(HasLine(report.out, "A session can run as is")) << report.out;
}
