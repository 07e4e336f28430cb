// The start-up rules for the prefix: what is kept as typed, what is refused and why.
#include "general.h"
#include "start_rules.h"
#include "test_support.h"
#ifdef __EMSCRIPTEN__
#include "name_rules_web.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "system_stand_in_windows.h"
#include "system_words_windows.h"
#include "utf16_windows.h"

#include <cwchar>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

TEST(OutputPrefix, ClockPrefixFormatsTheStartTime)
{
    EXPECT_EQ(ClockPrefix({ 2017, 6, 13, 14, 25, 1, 999 }), "za_ravuroz_20170613_142501");
    EXPECT_EQ(ClockPrefix({ 2026, 1, 2, 3, 4, 5, 0 }), "za_ravuroz_20260102_030405");
}

TEST(OutputPrefix, FileArgumentRules)
{
    const std::string clock = "za_ravuroz_20170613_142501";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // program path first
        std::string expected;
    };
    std::vector<std::string> twentyOne(22, "x");
    twentyOne[21] = "file=late";
    std::vector<std::string> twenty(21, "x");
    twenty[20] = "file=last";
    const Case cases[] = {
        { "no arguments", { "prog" }, clock },
        { "file=P01 first", { "prog", "file=P01" }, "P01" },
        { "a later match wins", { "prog", "file=A", "file=B" }, "B" },
        { "match anywhere in the argument", { "prog", "xfile=C" }, "C" },
        { "case matters", { "prog", "FILE=D" }, clock },
        { "nothing after file=", { "prog", "file=" }, "" },
        { "position 21 is ignored", twentyOne, clock },
        { "position 20 counts", twenty, "last" },
        { "only the first file= is cut", { "prog", "file=a=b" }, "a=b" },
        { "a later file= stays in the value", { "prog", "file=a/file=b" }, "a/file=b" },
        { "blanks and controls trimmed", { "prog", "file= \tP 02\r\n" }, "P 02" },
        { "the program path is not examined", { "file=self" }, clock },
        { "a directory part stays", { "prog", "file=data/P03" }, "data/P03" },
        { "non-matching arguments leave it", { "prog", "file=E", "other" }, "E" },
        { "UTF-8 bytes pass unchanged", { "prog", "file=Łódź" }, "Łódź" },
        { "at most 9999 characters", { "prog", "file=" + std::string(10005, 'a') }, std::string(9999, 'a') },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPrefixFromArguments(c.arguments, clock), c.expected) << c.name;
}

// A blank in the name splits it into words; the first alone would name every record.
// A page judges its address's code before the start screen; an empty code would name
// the records _001.txt.
TEST(OutputPrefix, AnAddressWithAnEmptyCodeIsRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        bool refused;
    };
    const Case cases[] = {
        { { "tangram-task", "file=P01" }, false },
        { { "tangram-task" }, false },  // the clock's prefix
        { { "tangram-task", "file=" }, true },
        { { "tangram-task", "file=P01", "file=" }, true },  // the last one counts
        { { "tangram-task", "file=", "file=P02" }, false },
        { { "tangram-task", "file=P\x01" }, false },
    };
    for (const Case& c : cases) {
        const std::string prefix = OutputPrefixFromArguments(c.arguments, "za_ravuroz_20240101_120000");
        const std::string refusal = AddressRefusal(c.arguments, prefix, prefix);
        EXPECT_EQ(refusal.find("no participant's code after file=") != std::string::npos, c.refused)
            << c.arguments.back() << ": " << refusal;
        EXPECT_EQ(refusal.empty(), !c.refused && CheckOutputPrefix(prefix).ok()) << c.arguments.back();
    }
    // Any other code as start-up judges it, named as the page shows it.
    const std::string shown = "P?01";
    const std::string refusal = AddressRefusal({ "tangram-task", "file=P\x01" "01" }, "P\x01" "01", shown);
    EXPECT_NE(refusal.find(shown), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("no participant's code"), std::string::npos) << refusal;
}

// A page's address with the code under its key in other letters is a slip; file= itself
// anywhere in the address is read.
TEST(OutputPrefix, ACodeKeyInOtherLettersIsRefused)
{
    struct Case {
        std::vector<std::string> keys;
        std::string named;  // the key the box names; empty for no box
    };
    const Case cases[] = {
        { { "file" }, "" },
        { {}, "" },
        { { "FILE" }, "FILE" },
        { { "x", "File", "FILE" }, "File" },
        { { "FILE", "file" }, "" },
        { { "files" }, "" },
        { { "fil" }, "" },
        { { "f\xC4\xB0LE" }, "" },  // a dotted capital I is no i
    };
    for (const Case& c : cases) {
        const std::string refusal = MisspeltCodeKey(c.keys);
        EXPECT_EQ(refusal.empty(), c.named.empty()) << refusal;
        if (!c.named.empty()) {
            EXPECT_EQ(refusal.rfind("The address gives the code as " + c.named + "=,", 0), 0u) << refusal;
        }
    }
}

TEST(OutputPrefix, AWordAfterTheNameIsRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> says;  // in the reason; none when the words are fine
    };
    const Case cases[] = {
        { { "prog" }, {} },
        { { "prog", "file=P07" }, {} },
        { { "prog", "other", "file=P07" }, {} },
        { { "prog", "file=P01", "file=P02" }, {} },
        { { "prog", "file=P", "07" }, { "\"file=P 07\" was typed", "P_001.txt", "(file=P_07)", "(\"file=P 07\")" } },
        { { "prog", "file=P", "07", "file=Q" }, {} },  // the last file= names it
        { { "prog", "file=Q", "file=P", "0", "7" }, { "\"file=P 0 7\" was typed", "(file=P_0_7)" } },
        { { "prog", "file=data/P", "07" }, { "data/P_001.txt" } },
    };
    for (const Case& c : cases) {
        const Outcome<> words = CheckPrefixWords(c.arguments);
        EXPECT_EQ(words.ok(), c.says.empty()) << c.arguments.back();
        for (const std::string& part : c.says)
            EXPECT_NE(words.reason.find(part), std::string::npos) << words.reason;
    }
}

// The start-up box's text for prefix, or empty when records can be saved under it.
std::string StartUpMessage(const std::string& prefix)
{
    const Outcome<> named = CheckOutputPrefix(prefix);
    return named.ok() ? std::string() : OutputPrefixMessage(prefix, named.reason);
}

TEST(OutputPrefix, NamesThatCanNeverBeSavedAreFoundAtStart)
{
    struct Case {
        std::string prefix;
        std::string says;  // in the problem's text; empty when the name is fine
    };
#ifdef _WIN32
    const std::string colonFolder = "the character :";
    const std::string deviceName = "for a device";
    // The longest name there is, in any working folder, over the 259 characters Windows takes.
    const std::string longestName = "characters long, over the 259 Windows takes";
    // A drive letter's colon with no separator after it: the folder the drive last used.
    const std::string driveP = "it names drive P: with no \\ after the colon, so the record would go to whichever "
                               "folder drive P: last used, not the study folder; write P:\\ and the folder";
    const std::string driveK = "it names drive K: with no \\ after the colon";
    const std::string driveLowerK = "it names drive k:";
    const std::string driveWithFolder;  // K:\01 and K:/01 are files in K:'s top folder
    const std::string backslashes;  // a network share's folder
    const std::string hidden;  // a leading dot hides nothing here
    const std::string notText;  // every byte is a character of the code page
#else
    const std::string colonFolder;  // folders may hold anything but '/' here
    const std::string deviceName;
    const std::string longestName;
    const std::string driveP = "the character :";
    const std::string driveK = "the character :";
    const std::string driveLowerK = "the character :";
    const std::string driveWithFolder = "the character :";
    const std::string backslashes;  // characters of a name like any other here
    const std::string hidden = "it starts with a dot, which hides the file from the lab's file manager";
    const std::string notText = "its bytes are not text in this computer's character encoding";
#endif
    const Case cases[] = {
        { "P01", "" },
        { "", "" },
        { "data/P01", "" },
#ifdef _WIN32
        { "Caf\xE9_01 a.b", "" },  // é in the code page's own byte, as the command line gives it
#else
        { "Łódź_01 a.b", "" },
#endif
        { "CON", "" },  // CON_001.txt is no device
        { std::string(247, 'a'), longestName },  // 255 bytes with _001.txt
        { std::string(248, 'a'), "256 bytes long" },
        { std::string(300, 'a'), "308 bytes long" },
        { "data/" + std::string(300, 'a'), "308 bytes long" },
        { std::string(256, 'd') + "/P01", "a folder name in it is 256 bytes long" },
        { "P<1", "the character <" }, { "P>1", "the character >" }, { "P0:1", "the character :" },
        { "P\"1", "the character \"" }, { "P|1", "the character |" }, { "P?1", "the character ?" },
        { "P*1", "the character *" },
        { "P\n01", "a control character (code 10)" },
        { "P\r01", "a control character (code 13)" },
        { "P\t01", "a control character (code 9)" },
        { "ab:c/P01", colonFolder },
        { "CON.x", deviceName },
        { "lpt1.P01", deviceName },
        { "CON/P01", deviceName },
        { "data/aux/P01", deviceName },
        { "nul.d/P01", deviceName },
        { "CONx/P01", "" },
        { "P:01", driveP },
        { "K:01", driveK },
        { "k:01", driveLowerK },
        { "K:\\01", driveWithFolder },
        { "K:/01", "" },  // on Linux the folder K:, which the probe at start-up finds missing
        { "\\\\server\\share\\P01", backslashes },
        { ".P01", hidden },
        { ".", hidden },
        { "data/.P01", hidden },
        { "./P01", "" },
        { "P.01", "" },
        { "P\x7F" "01", "it holds U+007F, a control character, which shows as nothing or as a box" },
#ifndef _WIN32
        { "P\xC2\x85" "01", "it holds U+0085, a control character" },
        { "P\xC2\x9F" "01", "it holds U+009F, a control character" },
        { "P\xC2\xA0" "01", "" },  // a no-break space is kept as typed
        { "\xC5\x81\xC3\xB3" "d\xC5\xBA", "" },
#endif
        { "P\xC3", notText },
        { "P\xC0\xAF", notText },  // an overlong '/'
    };
    for (const Case& c : cases) {
        const std::string problem = StartUpMessage(c.prefix);
        if (c.says.empty()) {
            EXPECT_EQ(problem, "") << c.prefix;
            continue;
        }
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.prefix << ": " << problem;
        EXPECT_NE(problem.find("file="), std::string::npos) << problem;
    }

    // The message names the prefix, a long one by its start, and never breaks a line.
    EXPECT_NE(StartUpMessage("P<1").find("file=P<1:"), std::string::npos);
    const std::string longOne = StartUpMessage(std::string(300, 'a'));
    EXPECT_NE(longOne.find("file=" + std::string(60, 'a') + "... (300 bytes)"), std::string::npos) << longOne;
    EXPECT_EQ(StartUpMessage("P\n01").find('\n'), std::string::npos);
#ifdef _WIN32
    EXPECT_EQ(StartUpMessage("C:\\data\\P01"), "");
    EXPECT_EQ(StartUpMessage("\\\\?\\C:\\data\\P01"), "");
    EXPECT_NE(StartUpMessage("C:\\da?ta\\P01").find("the character ?"), std::string::npos);
    EXPECT_NE(StartUpMessage("C:\\CON\\P01").find("for a device"), std::string::npos);
    EXPECT_NE(StartUpMessage("aux\\P01").find("for a device"), std::string::npos);
#endif
}

#ifdef __EMSCRIPTEN__
// A browser saves under another name whatever it would not keep in a file's name, so
// that the record's file value, the name shown and the name on disk would part.
TEST(BrowserNames, WhatABrowserWouldNotKeepIsRefusedWithTheReason)
{
    struct Case {
        std::string prefix;
        std::string says;  // in the box's text; empty when the name is fine
    };
    const Case cases[] = {
        { "P01", "" },
        { "\xC5\x81\xC3\xB3" "d\xC5\xBA 7", "" },  // Łódź 7
        { "a=b #c.!$&'()+,;@[]^`{}", "" },
        { "P~01", "holds the character ~" },
        { "P\xEF\xBF\xBD" "01", "" },  // U+FFFD stays
        { std::string(236, 'a'), "" },
        { std::string(237, 'a'), "245 bytes long, over the 244 a browser can save" },
        { std::string(247, 'a'), "255 bytes long, over the 244" },
        { "a/b", "the character /" },
        { "a\\b", "the character \\" },
        { ".hidden", "starts with a dot" },
        { "..", "starts with a dot" },
        { "~P01", "starts with \"~\"" },
        { "\xC2\xA0P01", "U+00A0, a blank other than the space" },
        { "P\xE3\x80\x80" "01", "U+3000, a blank other than the space" },
        { "P\xE2\x80\xAF" "01", "U+202F, a blank other than the space" },
        { "P%01", "the character %" },
        { "P  01", "two blanks in a row" },
        { "P 0 1", "" },
        { "P\xE2\x80\xAE" "01", "U+202E, an invisible formatting character" },
        { "P\xE2\x81\xA6" "01", "U+2066, an invisible formatting character" },
        { "P\xE2\x80\x8B" "01", "U+200B, an invisible formatting character" },
        { "P\xE2\x80\x8F" "01", "U+200F, an invisible formatting character" },
        { "\xEF\xBB\xBF" "P01", "U+FEFF, an invisible formatting character" },
        { "P\xC2\xAD" "01", "U+00AD, an invisible formatting character" },
        { "P\xF3\xA0\x80\x81", "U+E0001, an invisible formatting character" },
        { "P\x7F" "01", "U+007F, a control character" },
        { "P\xC2\x85" "01", "U+0085, a control character" },
        { "P\xC2\x9F" "01", "U+009F, a control character" },
        { "P\xEF\xB7\x90", "U+FDD0, a character Unicode keeps for no text" },
        { "P\xEF\xBF\xBF", "U+FFFF, a character Unicode keeps for no text" },
        { "P\xC3", "not UTF-8 text" },
        { "P\xED\xA0\x80", "not UTF-8 text" },  // a surrogate
        { "P\xC0\xAF", "not UTF-8 text" },  // an overlong '/'
    };
    for (const Case& c : cases) {
        const Outcome<> named = CheckOutputPrefix(c.prefix);
        if (c.says.empty())
            EXPECT_TRUE(named.ok()) << c.prefix << ": " << named.reason;
        else
            EXPECT_NE(named.reason.find(c.says), std::string::npos) << c.prefix << ": " << named.reason;
    }
    // The box shows each character it names, none of them invisible.
    EXPECT_EQ(VisibleName("P\xE2\x80\xAE" "0\x7F" "1\xC2\x85\xC3\xB3\xC3"), "P?0?1?\xC3\xB3?");
    EXPECT_EQ(VisibleName("\xC5\x81\xC3\xB3" "d\xC5\xBA 7"), "\xC5\x81\xC3\xB3" "d\xC5\xBA 7");
}
#endif
