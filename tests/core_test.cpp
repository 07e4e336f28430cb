// The toolkit-free rules: number text, host facts, the prefix, the record and its file.
#include "csv.h"
#include "ethernet_address.h"
#include "general.h"
#include "identity.h"
#include "new_file.h"
#include "press_log.h"
#include "result_record.h"
#include "start_rules.h"
#include "study_folder.h"
#include "termination.h"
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

TEST(NumberText, PadsOrCutsOnTheLeft)
{
    struct Case {
        std::string (*pad)(std::int32_t, std::int32_t);
        std::int32_t value;
        std::int32_t width;
        std::string expected;
    };
    const Case cases[] = {
        { PadZeros, 7, 3, "007" },
        { PadZeros, 12, 2, "12" },
        { PadZeros, 1234, 3, "234" },
        { PadZeros, 1000, 3, "000" },
        { PadZeros, -5, 3, "0-5" },
        { PadZeros, 5, 0, "" },
        { PadZeros, 5, -2, "" },
        { PadZeros, 5, 40, std::string(30, '0') + "5" },
        { PadSpaces, 42, 7, "     42" },
        { PadSpaces, 12345678, 7, "2345678" },
        { PadSpaces, 8, 7, "      8" },
        { PadSpaces, 5, 100, std::string(56, ' ') + "5" },
        { PadSpaces, -2147483647 - 1, 7, "7483648" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pad(c.value, c.width), c.expected) << c.value << " in " << c.width;
}

TEST(EthernetAddresses, TakesWiredAddressesInAdapterOrder)
{
    const InterfaceRow loopback { 1, false, false, {} };
    const InterfaceRow wireless { 3, false, true, { 0x10, 0x20, 0x30, 0x40, 0x50, 0x60 } };
    const InterfaceRow noAddress { 4, true, true, {} };
    const InterfaceRow wired { 7, true, true, { 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e } };
    const InterfaceRow laterWired { 9, true, true, { 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff } };
    const InterfaceRow bridge { 2, true, false, { 0x02, 0x42, 0xac, 0x11, 0x00, 0x02 } };
    const InterfaceRow longAddress { 5, true, true, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } };

    struct Case {
        const char* name;
        std::vector<InterfaceRow> rows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "loopback and wireless only", { loopback, wireless }, {} },
        { "no table at all", {}, {} },
        { "an Ethernet row without address", { loopback, noAddress }, {} },
        { "one wired adapter", { loopback, wireless, wired }, { "001A2B3C4D5E" } },
        { "adapters before bridges, then by index", { bridge, laterWired, loopback, wired },
          { "001A2B3C4D5E", "AABBCCDDEEFF", "0242AC110002" } },
        { "addresses longer than 8 bytes are cut", { longAddress }, { "0102030405060708" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EthernetAddressesFromRows(c.rows), c.expected) << c.name;
}

TEST(HostFacts, LiveQueriesGiveSaneAnswers)
{
    std::string name = "unchanged";
    ASSERT_TRUE(HostNameQuery(name));
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "unchanged");
    EXPECT_FALSE(CurrentUserName().empty());
    const MachineIdentity identity = CaptureMachineIdentity();
    EXPECT_EQ(identity.compname, name);
    EXPECT_TRUE(identity.compmac.empty() || identity.compmac.size() == 12) << identity.compmac;
    EXPECT_EQ(identity.compmac.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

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
#else
    const std::string colonFolder;  // folders may hold anything but '/' here
    const std::string deviceName;
    const std::string longestName;
#endif
    const Case cases[] = {
        { "P01", "" },
        { "", "" },
        { "data/P01", "" },
        { "Łódź_01 a.b", "" },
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

using StartUpNameCheck = InScratchDirectory;

// Where Windows takes paths of at most 259 characters, some of these are too long there alone.
TEST_F(StartUpNameCheck, LongNamesExactlyWhenNoSaveTakesThem)
{
    const std::string folder(100, 'd');
    fs::create_directory(folder);
    const std::string prefixes[] = {
        std::string(247, 'a'),
        std::string(248, 'a'),
        folder + "/" + std::string(20, 'p'),
        folder + "/" + std::string(140, 'p'),
        std::string(256, 'd') + "/P01",
    };
    for (const std::string& prefix : prefixes) {
        const std::string problem = StartUpMessage(prefix);
        const NewFile saved = SaveResultRecord(prefix, "x\r\n");
        EXPECT_EQ(problem.empty(), saved.ok()) << prefix.size() << " bytes: " << problem << saved.reason;
    }
}

TEST(Duration, RoundsHalfToEvenWithoutOverflow)
{
    struct Case {
        std::int64_t start;
        std::int64_t stop;
        std::int64_t frequency;
        std::int64_t expected;
    };
    const std::int64_t ns = 1'000'000'000;
    const Case cases[] = {
        { 0, 8'000'000, ns, 8 },
        { 100, 100 + 12'345'000'000, ns, 12345 },
        { 0, 2'500'000, ns, 2 },   // half: to the even 2
        { 0, 3'500'000, ns, 4 },   // half: to the even 4
        { 0, 2'500'001, ns, 3 },
        { 0, 2'499'999, ns, 2 },
        { 0, 5, 2000, 2 },         // 2.5 ms on a 2 kHz counter
        { 0, 7, 2000, 4 },         // 3.5 ms
        { 0, 0, ns, 0 },
        // 200 days on a nanosecond counter: ×1000 would overflow 64 bits.
        { 0, 200LL * 86400 * ns, ns, 200LL * 86400 * 1000 },
        { 0, 10'000'000'000'000LL, 10'000'000, 1'000'000'000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DurationMilliseconds(c.start, c.stop, c.frequency), c.expected)
            << c.stop - c.start << " counts at " << c.frequency;
}

TEST(ResultRecord, MatchesTheFileFormatByteForByte)
{
    const std::string expected = "date          :\t2017.06.13\r\n"
                                 "time          :\t14:25:01.007\r\n"
                                 "file          :\tP01\r\n"
                                 "soft          :\tZizizod_udedivav\r\n"
                                 "soft_ver      :\t0.0.3\r\n"
                                 "soft_date     :\t2017.06.13\r\n"
                                 "screen_no     :\t0\r\n"
                                 "screen_x      :\t1920\r\n"
                                 "screen_y      :\t1080\r\n"
                                 "screen_fr     :\t60\r\n"
                                 "compname      :\tLAB-PC-07\r\n"
                                 "compmac       :\t001A2B3C4D5E\r\n"
                                 "username      :\tbadanie\r\n"
                                 "===[LOG]====================================================================\r\n"
                                 "duration      :\t      8\r\n"
                                 "latwe         :\t7\r\n"
                                 "srednie       :\t3\r\n"
                                 "trudne        :\t1\r\n";
    RecordFacts facts = SampleFacts();
    facts.durationMs = 8;
    EXPECT_EQ(RecordFileBytes(ResultRecordLines(facts)), expected);
}

TEST(ResultRecord, DurationFieldKeepsSevenCharactersAndNeverCuts)
{
    const std::pair<std::int64_t, std::string> cases[] = {
        { 0, "      0" },
        { 8, "      8" },
        { 12345, "  12345" },
        { 9'999'999, "9999999" },
        { 10'000'000, "10000000" },
        { 5'000'000'000LL, "5000000000" },
    };
    for (const auto& [ms, text] : cases) {
        RecordFacts facts = SampleFacts();
        facts.durationMs = ms;
        EXPECT_EQ(ResultRecordLines(facts)[14], "duration      :\t" + text) << ms;
    }
}

TEST(ResultRecord, EmptyAndOddValuesKeepTheLineShape)
{
    RecordFacts facts = SampleFacts();
    facts.compmac.clear();
    facts.outputPrefix.clear();
    facts.refreshRate = 0;
    const std::vector<std::string> lines = ResultRecordLines(facts);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[2], "file          :\t");
    EXPECT_EQ(lines[9], "screen_fr     :\t0");
    EXPECT_EQ(lines[11], "compmac       :\t");
    EXPECT_EQ(lines[13].size(), 76u);
}

// One character in the system's 8-bit text: UTF-8, or on Windows the ANSI code
// page's bytes ('?' where the page has none).
std::string LocalText(char32_t code)
{
#ifdef _WIN32
    return AnsiFromWide(std::wstring(1, static_cast<wchar_t>(code)));
#else
    if (code < 0x80)
        return std::string(1, char(code));
    return { char(0xC0 | code >> 6), char(0x80 | (code & 0x3F)) };
#endif
}

TEST(ResultRecord, ControlCharactersNeverBreakALine)
{
#ifdef _WIN32
    // Run under the Polish and the Western code page too, which the locale sets; both
    // hold U+0081 and U+0090 as bytes of their own.
    if (const char* expected = std::getenv("TANGRAM_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(GetACP()), expected) << "the system did not take the locale asked for";
        EXPECT_EQ(LocalText(0x81), "\x81");
        EXPECT_EQ(LocalText(0x90), "\x90");
    }
#endif
    struct Case {
        const char* what;
        std::string RecordFacts::*field;
        std::string value;
        std::size_t line;
        std::string expected;
    };
    const Case cases[] = {
        { "file= with LF", &RecordFacts::outputPrefix, "P\n01", 2, "file          :\tP?01" },
        { "file= with CR", &RecordFacts::outputPrefix, "P\r01", 2, "file          :\tP?01" },
        { "file= with CR LF", &RecordFacts::outputPrefix, "P\r\n01", 2, "file          :\tP??01" },
        { "file= with a tab", &RecordFacts::outputPrefix, "P\t01", 2, "file          :\tP?01" },
        { "host name with a line break", &RecordFacts::compname, "LAB\nPC-07\n", 10, "compname      :\tLAB?PC-07?" },
        { "user name with other controls", &RecordFacts::username, std::string("a\0b\x1b\x7f", 5), 12,
          "username      :\ta?b??" },
        // C1 controls, U+0085 (a line end to some readers) among them, each one '?'.
        { "file= with C1 controls", &RecordFacts::outputPrefix,
          "P" + LocalText(0x80) + LocalText(0x81) + "0" + LocalText(0x85) + LocalText(0x90) + "1" + LocalText(0x9F), 2,
          "file          :\tP??0??1?" },
        { "host name with a C1 control", &RecordFacts::compname, "LAB" + LocalText(0x81) + "PC", 10, "compname      :\tLAB?PC" },
        // In UTF-8 and in the Western and Polish code pages alike, no byte of these is a control.
        { "8-bit text stays", &RecordFacts::username, "\xA3ukasz \xC5\x82\xC3\xB3" "d\xC5\xBA" + LocalText(0xA0), 12,
          "username      :\t\xA3ukasz \xC5\x82\xC3\xB3" "d\xC5\xBA" + LocalText(0xA0) },
    };
    for (const Case& c : cases) {
        RecordFacts facts = SampleFacts();
        facts.*c.field = c.value;
        const std::vector<std::string> lines = ResultRecordLines(facts);
        ASSERT_EQ(lines.size(), 18u) << c.what;
        EXPECT_EQ(lines[c.line], c.expected) << c.what;
        const std::string bytes = RecordFileBytes(lines);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 18) << c.what;
        const ParsedRecord parsed = ParseResultRecord(bytes);
        EXPECT_TRUE(parsed.ok()) << c.what << ": " << parsed.reason;
    }
}

// The messages name the key at fault and quote its value, for every kind of field.
TEST(ResultRecord, ReaderNamesTheKeyAndTheValueAtFault)
{
    struct Case {
        std::size_t line;
        std::string replacement;
        std::string error;
    };
    const Case cases[] = {
        { 0, "date          :\t2017-06-13", "date '2017-06-13' is not a date yyyy.mm.dd" },
        { 1, "time          :\t14:25:01", "time '14:25:01' is not a time hh:mm:ss.zzz" },
        { 4, "soft_ver      :\t0.0.4", "soft_ver is '0.0.4', this reader knows only '0.0.3'" },
        { 7, "screen_x      :\t1920px", "screen_x '1920px' is not a whole number" },
        { 14, "duration      :\t    abc", "duration '    abc' is not a whole number of milliseconds" },
        { 16, "srednie       :\t-3", "srednie '-3' is not a count (a whole number, 0 or more)" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = ResultRecordLines(SampleFacts());
        lines[c.line] = c.replacement;
        const ParsedRecord parsed = ParseResultRecord(RecordFileBytes(lines));
        EXPECT_FALSE(parsed.ok()) << c.replacement;
        EXPECT_EQ(parsed.reason, "line " + std::to_string(c.line + 1) + ": " + c.error);
    }
}

TEST(ResultFileName, ThreeDigitsThenTheFullNumber)
{
    const std::pair<std::int64_t, std::string> cases[] = {
        { 1, "P01_001.txt" }, { 42, "P01_042.txt" }, { 999, "P01_999.txt" },
        { 1000, "P01_000.txt" }, { 1001, "P01_1001.txt" }, { 12345, "P01_12345.txt" },
    };
    for (const auto& [k, name] : cases)
        EXPECT_EQ(ResultFileName("P01", k), name) << k;
    EXPECT_EQ(ResultFileName("", 1), "_001.txt");
    EXPECT_EQ(ResultFileName("data/P02", 3), "data/P02_003.txt");
}

// The log's file as a researcher's table reads it: a header row, the order, the clock's
// milliseconds, the picture with its group and whether it is selected after the press,
// and the confirm press last without a picture.
TEST(PressLog, RowsAsTheFileHoldsThemAndBack)
{
    const std::vector<PressRow> rows = { { 812, 3, true }, { 1507, 30, true }, { 1760, 30, false },
                                         { 2301, 15, true }, { 2302, 30, true }, { 9045, 0, false } };
    const std::string bytes = PressLogBytes(rows);
    EXPECT_EQ(bytes, "order,ms,picture,group,selected\r\n"
                     "1,812,3,latwe,1\r\n"
                     "2,1507,30,trudne,1\r\n"
                     "3,1760,30,trudne,0\r\n"
                     "4,2301,15,srednie,1\r\n"
                     "5,2302,30,trudne,1\r\n"
                     "6,9045,,,\r\n");
    for (const std::string& text : { bytes, std::string("order,ms,picture,group,selected\n1,0,3,latwe,1\n2,5,,,\n") }) {
        const Outcome<std::vector<PressRow>> parsed = ParsePressLog(text);
        ASSERT_TRUE(parsed.ok()) << parsed.reason;
        EXPECT_EQ(PressLogBytes(parsed.value), PressLogBytes(text == bytes ? rows : std::vector<PressRow> { { 0, 3, true }, { 5, 0, false } }));
    }
    EXPECT_EQ(FinalSelection(rows), (std::vector<int> { 3, 15, 30 }));
    // A quick double press: two rows in one millisecond, and the confirm press in it too.
    const std::vector<PressRow> twice = { { 40, 3, true }, { 40, 3, false }, { 40, 0, false } };
    const Outcome<std::vector<PressRow>> doubled = ParsePressLog(PressLogBytes(twice));
    ASSERT_TRUE(doubled.ok()) << doubled.reason;
    EXPECT_EQ(PressLogBytes(doubled.value), PressLogBytes(twice));
    EXPECT_EQ(PressLogBytes({ { 40, 0, false } }), "order,ms,picture,group,selected\r\n1,40,,,\r\n");
    EXPECT_EQ(PressLogFileName("P01_001.txt"), "P01_001.presses.csv");
    EXPECT_EQ(PressLogFileName("data/P01_1001.txt"), "data/P01_1001.presses.csv");
}

// A log cut short, edited or made by something else is told by its line, never read
// for another selection than the one it shows.
TEST(PressLog, TheReaderNamesTheLineAtFault)
{
    const std::string header = "order,ms,picture,group,selected\r\n";
    const std::pair<std::string, std::string> cases[] = {
        { "", "line 1: the file is empty" },
        { "record,date\r\n", "line 1: not a press log" },
        { header, "line 1: no confirm press's row" },
        { header + "1,10,3,latwe,1\r\n", "line 2: no confirm press's row" },
        { header + "1,10,3,latwe,1\r\n2,20,,,", "line 3: the row has no line end" },
        { header + "2,10,3,latwe,1\r\n", "line 2: the order 1 expected" },
        { header + "1,10,3,latwe,1\r\n2,9,,,\r\n", "line 3: the milliseconds" },
        { header + "1,-4,3,latwe,1\r\n", "line 2: the milliseconds" },
        { header + "1,10,31,trudne,1\r\n", "line 2: the picture is not a number from 1 to 30" },
        { header + "1,10,11,latwe,1\r\n", "line 2: picture 11 is in the group srednie" },
        { header + "1,10,3,latwe,0\r\n", "line 2: selected is not 1" },
        { header + "1,10,3,latwe,1\r\n2,11,3,latwe,1\r\n", "line 3: selected is not 0" },
        { header + "1,10,3,latwe\r\n", "line 2: 4 fields, not 5" },
        { header + "1,10,,,\r\n2,11,,,\r\n", "line 3: a row after the confirm press's" },
    };
    for (const auto& [text, reason] : cases) {
        const Outcome<std::vector<PressRow>> parsed = ParsePressLog(text);
        EXPECT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.reason.rfind(reason, 0), 0u) << parsed.reason;
    }
}

// The numbers as a look at the names finds them: the run of records from 1, and the
// number a save takes, past any record or press log of that number.
TEST(RecordNumbers, TheFirstNumberWhoseRecordAndLogAreBothFree)
{
    struct Case {
        const char* name;
        std::set<std::string> names;
        std::int64_t earlier, next;
    };
    const Case cases[] = {
        { "nothing yet", {}, 0, 1 },
        { "one record", { "P01_001.txt" }, 1, 2 },
        { "three in a row", { "P01_001.txt", "P01_002.txt", "P01_003.txt" }, 3, 4 },
        { "a gap", { "P01_001.txt", "P01_002.txt", "P01_004.txt" }, 2, 3 },
        { "a gap at the start", { "P01_002.txt" }, 0, 1 },
        { "a log left without its record", { "P01_001.txt", "P01_002.presses.csv" }, 1, 3 },
        { "a lone log first", { "P01_001.presses.csv" }, 0, 2 },
        { "a lone log, then a record", { "P01_001.txt", "P01_002.presses.csv", "P01_003.txt" }, 1, 4 },
        { "records with their logs", { "P01_001.txt", "P01_001.presses.csv", "P01_002.txt" }, 2, 3 },
        { "another prefix's", { "P02_001.txt", "P01_1.txt", "P01_001.csv", "P01_001.txt.presses.csv" }, 0, 1 },
    };
    for (const Case& c : cases) {
        const RecordNumbers numbers
            = FindRecordNumbers("P01", [&](const std::string& name) { return c.names.contains(name); });
        EXPECT_EQ(numbers.earlier, c.earlier) << c.name;
        EXPECT_EQ(numbers.next, c.next) << c.name;
    }
    // Names as ResultFileName makes them: in a folder, and past the three digits.
    const std::set<std::string> inFolder { "data/P01_001.txt", "P01_002.txt" };
    const RecordNumbers folder
        = FindRecordNumbers("data/P01", [&](const std::string& name) { return inFolder.contains(name); });
    EXPECT_EQ(folder.earlier, 1);
    EXPECT_EQ(folder.next, 2);
    // Every three-digit record, 000 (the thousandth) included.
    const RecordNumbers thousand = FindRecordNumbers("P01", [](const std::string& name) {
        return name.size() == 11 && name.starts_with("P01_") && name.ends_with(".txt");
    });
    EXPECT_EQ(thousand.earlier, 1000);
    EXPECT_EQ(thousand.next, 1001);
}

using SaveRecord = InScratchDirectory;

TEST_F(SaveRecord, TakesTheSmallestFreeNumberAndNeverReplaces)
{
    const NewFile first = SaveResultRecord("P01", "one\r\n");
    ASSERT_TRUE(first.ok()) << first.reason;
    EXPECT_EQ(first.value, "P01_001.txt");

    const NewFile second = SaveResultRecord("P01", "two\r\n");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value, "P01_002.txt");
    EXPECT_EQ(ReadAll("P01_001.txt"), "one\r\n");

    fs::remove("P01_001.txt");
    EXPECT_EQ(SaveResultRecord("P01", "three\r\n").value, "P01_001.txt");
    EXPECT_EQ(ReadAll("P01_001.txt"), "three\r\n");
    EXPECT_EQ(ReadAll("P01_002.txt"), "two\r\n");
    // Nothing but the records: no temporary file, wherever the bytes went first.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator("."))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>({ "P01_001.txt", "P01_002.txt" }));
}

TEST_F(SaveRecord, AnythingAlreadyThereKeepsItsName)
{
    // Another program's file, or one that appeared since the last look, is never touched.
    WriteAll("P01_001.txt", "someone else's");
    fs::create_directory("P01_002.txt");
    std::error_code noLinks;  // not every system lets a test make one
    fs::create_symlink("nowhere", "P01_003.txt", noLinks);
    const NewFile saved = SaveResultRecord("P01", "mine\r\n");
    ASSERT_TRUE(saved.ok()) << saved.reason;
    EXPECT_EQ(saved.value, noLinks ? "P01_003.txt" : "P01_004.txt");
    EXPECT_EQ(ReadAll("P01_001.txt"), "someone else's");
    EXPECT_FALSE(fs::exists("nowhere"));

    EXPECT_EQ(WriteNewFile("P01_001.txt", "x").status, NewFileStatus::NameTaken);
    EXPECT_EQ(ReadAll("P01_001.txt"), "someone else's");
}

#ifndef _WIN32
TEST_F(SaveRecord, TheFileNameKeepsThePrefixAsGiven)
{
    // Only the record's line shows control characters as '?'; the name is the system's business.
    for (const std::string prefix : { "P\n01", "P\t01", "P\r01" }) {
        RecordFacts facts = SampleFacts();
        facts.outputPrefix = prefix;
        const NewFile saved = SaveResultRecord(prefix, RecordFileBytes(ResultRecordLines(facts)));
        ASSERT_TRUE(saved.ok()) << saved.reason;
        EXPECT_EQ(saved.value, prefix + "_001.txt");
        EXPECT_NE(ReadAll(saved.value).find("file          :\tP?01\r\n"), std::string::npos);
    }
}
#endif

TEST_F(SaveRecord, GoesOnPastTheThreeDigitNames)
{
    for (int k = 1; k <= 1000; ++k)
        WriteAll(ResultFileName("P01", k), "");
    const NewFile saved = SaveResultRecord("P01", "late\r\n");
    ASSERT_TRUE(saved.ok()) << saved.reason;
    EXPECT_EQ(saved.value, "P01_1001.txt");
    EXPECT_EQ(ReadAll("P01_000.txt"), "");
}

// The check's look at the folder and the save pick the same number.
TEST_F(SaveRecord, TakesTheNumberTheLookAtTheNamesFinds)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string saved;
    };
    const Case cases[] = {
        { "nothing yet", {}, "P01_001.txt" },
        { "a gap", { "P01_001.txt", "P01_003.txt" }, "P01_002.txt" },
        { "a log left without its record", { "P01_001.txt", "P01_002.presses.csv", "P01_003.txt" }, "P01_004.txt" },
        { "a lone log first", { "P01_001.presses.csv" }, "P01_002.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator("."))
            fs::remove_all(entry.path());
        for (const std::string& file : c.files)
            WriteAll(file, "earlier\r\n");
        const RecordNumbers numbers = FindRecordNumbers("P01", NameExists);
        EXPECT_EQ(ResultFileName("P01", numbers.next), c.saved);
        const NewFile saved = SaveResultRecord("P01", "new\r\n", "order\r\n");
        ASSERT_TRUE(saved.ok()) << saved.reason;
        EXPECT_EQ(saved.value, c.saved);
    }
}

TEST_F(SaveRecord, AMissingDirectoryFailsAndLeavesNothing)
{
    const NewFile failed = SaveResultRecord("nodir/P01", "x\r\n");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.value, "nodir/P01_001.txt");
    EXPECT_FALSE(failed.reason.empty());
    EXPECT_FALSE(fs::exists("nodir"));

    fs::create_directory("nodir");
    const NewFile retried = SaveResultRecord("nodir/P01", "x\r\n");
    ASSERT_TRUE(retried.ok()) << retried.reason;
    EXPECT_EQ(ReadAll("nodir/P01_001.txt"), "x\r\n");
}

TEST_F(SaveRecord, ARecordsNameNeverShowsPartOfIt)
{
    // Large enough that writing it takes many looks of the watcher below.
    const std::string bytes(16 << 20, 'r');
    std::atomic<bool> saving { true };
    std::uintmax_t partSeen = 0;
    std::thread watcher([&] {
        while (saving) {
            std::error_code absent;
            const std::uintmax_t size = fs::file_size("P01_001.txt", absent);
            if (!absent && size != bytes.size())
                partSeen = size;
        }
    });
    const NewFile saved = SaveResultRecord("P01", bytes);
    saving = false;
    watcher.join();
    ASSERT_TRUE(saved.ok()) << saved.reason;
    EXPECT_EQ(partSeen, 0u) << "P01_001.txt was seen with " << partSeen << " bytes";
    EXPECT_EQ(fs::file_size("P01_001.txt"), bytes.size());
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

#ifdef _WIN32
namespace {

BOOL WINAPI DiskFullWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    if (written)
        *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI FailingFlush(HANDLE)
{
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

} // namespace
#endif

// A disk that fails while the record goes onto it: the failure is told, and no name is
// left, not even a temporary one.
TEST_F(SaveRecord, AFailingDiskLeavesNoFileAtAll)
{
    struct Case {
        const char* name;
        std::function<NewFile(const std::string&)> save;
        std::string reason;
    };
    std::vector<Case> cases;
#ifdef _WIN32
    // The system's answers stood in for: no LD_PRELOAD reaches its calls here.
    const auto failing = [](const char* function, const void* standIn) {
        return [=](const std::string& bytes) {
            const SystemStandIn fault("KERNEL32.dll", function, standIn);
            EXPECT_TRUE(fault.standing()) << "the save makes no call of " << function;
            return SaveResultRecord("P01", bytes);
        };
    };
    cases.push_back({ "full", failing("WriteFile", reinterpret_cast<const void*>(&DiskFullWrite)), SystemWords(ERROR_DISK_FULL) });
    cases.push_back({ "failing flush", failing("FlushFileBuffers", reinterpret_cast<const void*>(&FailingFlush)),
                      SystemWords(ERROR_IO_DEVICE) });
#else
    cases.push_back({ "full",
                      [](const std::string& bytes) {
                          const FileSizeLimit full(100);
                          return SaveResultRecord("P01", bytes);
                      },
                      std::strerror(EFBIG) });
    // The failing calls come from the disk_faults stand-in, which ctest preloads in
    // core_test_with_disk_faults and its kin; without it these rows are left out.
    if (const char* faults = std::getenv("DISK_FAULTS")) {
        const std::string usual = faults;
        const auto failing = [usual](const std::string& words) {
            return [usual, words](const std::string& bytes) {
                ::setenv("DISK_FAULTS", (usual + " " + words).c_str(), 1);
                const NewFile outcome = SaveResultRecord("P01", bytes);
                ::setenv("DISK_FAULTS", usual.c_str(), 1);
                return outcome;
            };
        };
        cases.push_back({ "failing sync", failing("fsync"), std::strerror(EIO) });
        // Without links the name is claimed by an empty file first; it must not stay.
        cases.push_back({ "failing rename after the name is claimed", failing("fat rename"), std::strerror(EIO) });
    }
#endif
    for (const Case& c : cases) {
        const NewFile failed = c.save(RecordFileBytes(ResultRecordLines(SampleFacts())));
        EXPECT_FALSE(failed.ok()) << c.name;
        EXPECT_EQ(failed.value, "P01_001.txt") << c.name;
        EXPECT_EQ(failed.reason, c.reason) << c.name;
        for (const auto& left : fs::directory_iterator("."))
            ADD_FAILURE() << c.name << ": " << left.path().filename() << " was left behind";
        const NewFile retried = SaveResultRecord("P01", "whole\r\n");
        EXPECT_EQ(retried.value, "P01_001.txt") << c.name;
        fs::remove("P01_001.txt");
    }
}

#ifndef _WIN32
// A request to end (session end, kill, Ctrl+C, a lost terminal) while a record is being
// saved ends the process with 0 once the record is whole under its name.
TEST_F(SaveRecord, ARequestToEndWaitsForTheSave)
{
    WriteAll("P01_001.txt", "taken");
    const std::string bytes = RecordFileBytes(ResultRecordLines(SampleFacts()));
    for (const int request : { SIGTERM, SIGHUP, SIGINT }) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ExitQuietlyOnTerminationRequests();
            bool asked = false;
            const NewFile saved = WriteFirstFreeFile(
                [&](std::int64_t k) {
                    // Asked when the bytes are on disk and the name is still to be given.
                    if (k == 2) {
                        asked = true;
                        ::kill(::getpid(), request);
                        sigset_t pending;
                        do {
                            std::this_thread::yield();
                            sigpending(&pending);
                        } while (sigismember(&pending, request));
                    }
                    return ResultFileName("P01", k);
                },
                3, bytes);
            if (!saved.ok() || !asked)
                ::_exit(2);
            // Only the request ends it now.
            for (;;)
                ::pause();
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << strsignal(request) << ": status " << status;
        EXPECT_EQ(ReadAll("P01_002.txt"), bytes) << strsignal(request);
        fs::remove("P01_002.txt");
    }
}
#else
namespace {

// Whether a save could take the saving lock now.
bool SavingLockIsFree()
{
    const bool taken = SavingLock().try_lock_shared();
    if (taken)
        SavingLock().unlock_shared();
    return taken;
}

// The child of ARequestToEndWaitsForTheSave: saves in folder, and while the save holds
// the bytes on disk without the record's name, its console gets a Ctrl+C. Only that
// ends it.
[[noreturn]] void SaveWhileTheConsoleAsksToEnd(const fs::path& folder)
{
    // A console of its own: started with none, as from a script, no event reaches it.
    FreeConsole();
    if (!AllocConsole())
        ExitProcess(3);
    fs::current_path(folder);
    ExitQuietlyOnTerminationRequests();
    bool asked = false;
    const NewFile saved = WriteFirstFreeFile(
        [&](std::int64_t k) {
            if (k == 2) {
                asked = true;
                if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
                    ExitProcess(4);
                // Until the handler waits for the lock: a waiting writer keeps new
                // readers out. A handler that does not wait has ended the process by then.
                while (std::async(std::launch::async, SavingLockIsFree).get())
                    std::this_thread::yield();
            }
            return ResultFileName("P01", k);
        },
        3, RecordFileBytes(ResultRecordLines(SampleFacts())));
    if (!saved.ok() || !asked)
        ExitProcess(2);
    for (;;)
        Sleep(INFINITE);
}

} // namespace

// A console's Ctrl+C (or Ctrl+Break, or its closing: the same handler takes them, and
// Wine sends only the first) while a record is being saved ends the process with 0 once
// the record is whole under its name. The saver is this test run again.
TEST_F(SaveRecord, ARequestToEndWaitsForTheSave)
{
    if (const wchar_t* folder = _wgetenv(L"TANGRAM_SAVE_IN")) {
        fs::current_path(previous);
        fs::remove_all(scratch);  // its own, never used
        SaveWhileTheConsoleAsksToEnd(folder);
    }
    WriteAll("P01_001.txt", "taken");
    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring line = L"\"" + std::wstring(exe) + L"\" --gtest_filter=SaveRecord.ARequestToEndWaitsForTheSave";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child {};
    SetEnvironmentVariableW(L"TANGRAM_SAVE_IN", scratch.wstring().c_str());
    // Started outside the scratch folder, which its console's host would otherwise hold.
    const BOOL started = CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                                        previous.c_str(), &startup, &child);
    SetEnvironmentVariableW(L"TANGRAM_SAVE_IN", nullptr);
    ASSERT_TRUE(started) << GetLastError();
    // A minute is reached only by a saver that nothing ends.
    const DWORD waited = WaitForSingleObject(child.hProcess, 60'000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the saver did not end";
    EXPECT_EQ(code, 0u) << std::hex << "exit code 0x" << code;
    EXPECT_EQ(ReadAll("P01_002.txt"), RecordFileBytes(ResultRecordLines(SampleFacts())));
}
#endif

namespace {

// Whether a request to end, asked from another thread now, would have to wait.
bool EndingWaits()
{
    return std::async(std::launch::async, [] {
        const bool taken = SavingLock().try_lock();
        if (taken)
            SavingLock().unlock();
        return !taken;
    }).get();
}

} // namespace

// A request to end takes the saving lock whole: it cannot while a save writes or names.
TEST_F(SaveRecord, ASaveHoldsTheSavingLockThroughout)
{
    WriteAll("P01_001.txt", "taken");
    std::vector<bool> endingWaits;
    const NewFile result = WriteFirstFreeFile(
        [&](std::int64_t k) {
            endingWaits.push_back(EndingWaits());
            return ResultFileName("P01", k);
        },
        3, "mine\r\n");
    ASSERT_EQ(result.status, NewFileStatus::Written) << result.reason;
    // Asked for name 1 before the bytes are written, for name 2 after.
    EXPECT_EQ(endingWaits, std::vector<bool>({ true, true }));
}

// With a log too, a request to end cannot take the lock from the first name asked for
// to the last, the log's, so that it never ends the process between the two.
TEST_F(SaveRecord, APairsSaveHoldsTheSavingLockThroughout)
{
    WriteAll("P01_001.txt", "taken");
    std::vector<bool> endingWaits;
    const auto asked = [&endingWaits] { endingWaits.push_back(EndingWaits()); };
    const FileBeside log { [&](const std::string& name) {
                              asked();
                              return PressLogFileName(name);
                          },
                           "log\r\n" };
    const NewFile result = WriteFirstFreeFile(
        [&](std::int64_t k) {
            asked();
            return ResultFileName("P01", k);
        },
        3, "mine\r\n", log);
    ASSERT_EQ(result.status, NewFileStatus::Written) << result.reason;
    EXPECT_EQ(ReadAll("P01_002.presses.csv"), "log\r\n");
    // The record's first name, then each number's log name and the next record name.
    EXPECT_EQ(endingWaits, std::vector<bool>({ true, true, true, true }));
}

TEST_F(SaveRecord, SimultaneousSaversEachGetTheirOwnFile)
{
    constexpr int savers = 4;
    constexpr int each = 25;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> names(savers);
    for (int s = 0; s < savers; ++s) {
        threads.emplace_back([s, &names] {
            for (int i = 0; i < each; ++i) {
                const std::string bytes = "saver " + std::to_string(s) + " record " + std::to_string(i) + "\r\n";
                const NewFile saved = SaveResultRecord("P01", bytes);
                if (saved.ok())
                    names[s].push_back(saved.value + "|" + bytes);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> files;
    for (const auto& list : names) {
        ASSERT_EQ(list.size(), std::size_t(each));
        for (const std::string& entry : list) {
            const auto bar = entry.find('|');
            const std::string file = entry.substr(0, bar);
            EXPECT_TRUE(files.insert(file).second) << file << " given out twice";
            EXPECT_EQ(ReadAll(file), entry.substr(bar + 1));
        }
    }
    EXPECT_EQ(files.size(), std::size_t(savers * each));
}

namespace {

// Every name in the scratch folder.
std::set<std::string> FolderNames()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

// A log of that many presses on picture 1, then the confirm press.
std::string LogOf(int presses)
{
    std::vector<PressRow> rows;
    for (int k = 0; k < presses; ++k)
        rows.push_back({ 100 * k, 1, k % 2 == 0 });
    rows.push_back({ 100 * presses, 0, false });
    return PressLogBytes(rows);
}

} // namespace

// The record and its log share the smallest number that both names have free: a log
// left without its record keeps its name and is never taken for the next record's.
TEST_F(SaveRecord, TheRecordAndItsLogTakeTheSmallestNumberFreeForBoth)
{
    const NewFile first = SaveResultRecord("P01", "one\r\n", "log one\r\n");
    ASSERT_TRUE(first.ok()) << first.reason;
    EXPECT_EQ(first.value, "P01_001.txt");
    EXPECT_EQ(ReadAll("P01_001.txt"), "one\r\n");
    EXPECT_EQ(ReadAll("P01_001.presses.csv"), "log one\r\n");
    EXPECT_EQ(FolderNames(), std::set<std::string>({ "P01_001.txt", "P01_001.presses.csv" }));

    WriteAll("P01_002.presses.csv", "stray");
    fs::create_directory("P01_003.presses.csv");
    const NewFile past = SaveResultRecord("P01", "four\r\n", "log four\r\n");
    ASSERT_TRUE(past.ok()) << past.reason;
    EXPECT_EQ(past.value, "P01_004.txt");
    EXPECT_EQ(ReadAll("P01_004.presses.csv"), "log four\r\n");
    EXPECT_EQ(ReadAll("P01_002.presses.csv"), "stray");
    EXPECT_FALSE(fs::exists("P01_002.txt"));

    // A record whose log has gone: its number stays taken, and a log's alone does too.
    fs::remove("P01_001.presses.csv");
    fs::remove("P01_004.txt");
    const NewFile next = SaveResultRecord("P01", "five\r\n", "log five\r\n");
    ASSERT_TRUE(next.ok()) << next.reason;
    EXPECT_EQ(next.value, "P01_005.txt");
    EXPECT_EQ(FolderNames(), std::set<std::string>({ "P01_001.txt", "P01_002.presses.csv", "P01_003.presses.csv",
                                                     "P01_004.presses.csv", "P01_005.txt", "P01_005.presses.csv" }));
}

#ifdef _WIN32
namespace {

// The system's own function, which a stand-in for it passes the other calls to: the
// program's import of it leads to the stand-in.
template <typename Function>
Function SystemFunction(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// The log's bytes, told by its header row, meet a full disk; the record's do not.
BOOL WINAPI LogDiskFullWrite(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (std::string_view(static_cast<const char*>(bytes), count).starts_with(kPressLogHeader))
        return DiskFullWrite(file, bytes, count, written, overlapped);
    static const auto write = SystemFunction<decltype(&WriteFile)>("WriteFile");
    return write(file, bytes, count, written, overlapped);
}

BOOL WINAPI LogMoveFails(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (std::wstring_view(to).ends_with(L".presses.csv")) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    static const auto move = SystemFunction<decltype(&MoveFileExW)>("MoveFileExW");
    return move(from, to, flags);
}

} // namespace
#endif

// A disk that fails while the pair goes onto it: a failure before the record has its name
// leaves nothing and is told, naming the file that failed; once the record has its name
// it stays, alone if the log's name cannot be given.
TEST_F(SaveRecord, AFailingDiskLeavesThePairWholeOrAbsent)
{
    const std::string record = RecordFileBytes(ResultRecordLines(SampleFacts()));
    const std::string log = LogOf(80);
    ASSERT_GT(log.size(), record.size() + 100);
    struct Case {
        const char* name;
        std::function<NewFile()> save;
        std::string failed;  // the file named as failing; empty: the record is saved alone
        std::string reason;
    };
    std::vector<Case> cases;
#ifdef _WIN32
    const auto failing = [&](const char* function, const void* standIn) {
        return [=]() {
            const SystemStandIn fault("KERNEL32.dll", function, standIn);
            EXPECT_TRUE(fault.standing()) << "the save makes no call of " << function;
            return SaveResultRecord("P01", record, log);
        };
    };
    cases.push_back({ "full for the record", failing("WriteFile", reinterpret_cast<const void*>(&DiskFullWrite)),
                      "P01_001.txt", SystemWords(ERROR_DISK_FULL) });
    cases.push_back({ "full for the log", failing("WriteFile", reinterpret_cast<const void*>(&LogDiskFullWrite)),
                      "P01_001.presses.csv", SystemWords(ERROR_DISK_FULL) });
    cases.push_back({ "failing flush", failing("FlushFileBuffers", reinterpret_cast<const void*>(&FailingFlush)),
                      "P01_001.txt", SystemWords(ERROR_IO_DEVICE) });
    cases.push_back({ "the log's name not given", failing("MoveFileExW", reinterpret_cast<const void*>(&LogMoveFails)),
                      "", "" });
#else
    const auto limited = [&](rlim_t bytes) {
        return [=]() {
            const FileSizeLimit full(bytes);
            return SaveResultRecord("P01", record, log);
        };
    };
    cases.push_back({ "full for the record", limited(100), "P01_001.txt", std::strerror(EFBIG) });
    cases.push_back({ "full for the log", limited(record.size() + 50), "P01_001.presses.csv", std::strerror(EFBIG) });
    if (const char* faults = std::getenv("DISK_FAULTS")) {
        const std::string usual = faults;
        const auto failing = [=](const std::string& words) {
            return [=]() {
                ::setenv("DISK_FAULTS", (usual + " " + words).c_str(), 1);
                const NewFile outcome = SaveResultRecord("P01", record, log);
                ::setenv("DISK_FAULTS", usual.c_str(), 1);
                return outcome;
            };
        };
        cases.push_back({ "failing sync", failing("fsync"), "P01_001.txt", std::strerror(EIO) });
        cases.push_back({ "failing rename after the name is claimed", failing("fat rename"), "P01_001.txt",
                          std::strerror(EIO) });
        cases.push_back({ "the log's name not given", failing("log-name"), "", "" });
    }
#endif
    for (const Case& c : cases) {
        const NewFile saved = c.save();
        if (c.failed.empty()) {
            ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.reason;
            EXPECT_EQ(saved.value, "P01_001.txt") << c.name;
            EXPECT_EQ(FolderNames(), std::set<std::string>({ "P01_001.txt" })) << c.name;
            EXPECT_EQ(ReadAll("P01_001.txt"), record) << c.name;
        } else {
            EXPECT_FALSE(saved.ok()) << c.name;
            EXPECT_EQ(saved.value, c.failed) << c.name;
            EXPECT_EQ(saved.reason, c.reason) << c.name;
            EXPECT_EQ(FolderNames(), std::set<std::string>()) << c.name;
        }
        for (const auto& entry : fs::directory_iterator("."))
            fs::remove(entry.path());
    }
}

// Savers at once each get a record and, under the same number, their own log.
TEST_F(SaveRecord, SimultaneousSaversEachGetTheirOwnPair)
{
    constexpr int savers = 4;
    constexpr int each = 25;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::pair<std::string, std::string>>> names(savers);
    for (int s = 0; s < savers; ++s) {
        threads.emplace_back([s, &names] {
            for (int i = 0; i < each; ++i) {
                const std::string bytes = "saver " + std::to_string(s) + " record " + std::to_string(i) + "\r\n";
                const NewFile saved = SaveResultRecord("P01", bytes, "log of " + bytes);
                if (saved.ok())
                    names[s].emplace_back(saved.value, bytes);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> files;
    for (const auto& list : names) {
        ASSERT_EQ(list.size(), std::size_t(each));
        for (const auto& [file, bytes] : list) {
            EXPECT_TRUE(files.insert(file).second) << file << " given out twice";
            EXPECT_EQ(ReadAll(file), bytes);
            EXPECT_EQ(ReadAll(PressLogFileName(file)), "log of " + bytes);
        }
    }
    EXPECT_EQ(FolderNames().size(), std::size_t(2 * savers * each));
}

TEST(CsvField, QuotesOnlyWhereNeededAndWritesNoNul)
{
    const std::pair<std::string, std::string> cases[] = {
        { "badanie", "badanie" },
        { "", "" },
        { "Łódź 2017.06.13", "Łódź 2017.06.13" },
        { "Nowak, Jan", "\"Nowak, Jan\"" },
        { "P\"1", "\"P\"\"1\"" },
        { "\"", "\"\"\"\"" },
        { "a\rb", "\"a\rb\"" },
        { "a\nb", "\"a\nb\"" },
        // A spreadsheet's import dialog may split at either.
        { "P;07", "\"P;07\"" },
        { "a\tb", "\"a\tb\"" },
        { "1E5", "1E5" },
        // Many readers take a NUL for the end of the text: written as the record writes control characters.
        { std::string("a\0b", 3), "a?b" },
        { std::string("\0,\0", 3), "\"?,?\"" },
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(CsvField(text), field) << text;
}

TEST(CsvReader, ReadsRfc4180AsJsPsychAndOthersWriteIt)
{
    using Rows = std::vector<std::vector<std::string>>;
    const std::pair<std::string, Rows> cases[] = {
        // jsPsych: every field quoted, CR LF, a record's CR LF inside its quotes.
        { "\"a\",\"b\"\r\n\"x, \"\"y\"\"\",\"l1\r\nl2\r\n\"\r\n", { { "a", "b" }, { "x, \"y\"", "l1\r\nl2\r\n" } } },
        // Written back by pandas or R: quotes only where needed, LF, no line end at the end.
        { "a,b,c\n1,,\"q\"\"\"\n,2,\n3,4,5", { { "a", "b", "c" }, { "1", "", "q\"" }, { "", "2", "" }, { "3", "4", "5" } } },
        // A byte-order mark and empty lines are passed over.
        { "\xEF\xBB\xBF\"a\"\r\n\r\n\n\"\"\r\n", { { "a" }, { "" } } },
        { "\"\"", { { "" } } },
        { "a,\"\"\n", { { "a", "" } } },
    };
    for (const auto& [text, rows] : cases) {
        const Outcome<CsvRows> csv = ReadCsv(text);
        ASSERT_TRUE(csv.ok()) << text << ": " << csv.reason;
        EXPECT_EQ(csv.value.rows, rows) << text;
    }
    EXPECT_EQ(ReadCsv("\"a\",\"b\r\nc\"\r\n\r\n1,2\n").value.lines, (std::vector<std::size_t> { 1, 4 }));
    EXPECT_EQ(ReadCsv("a\nb\nc\n", 2).value.rows, (Rows { { "a" }, { "b" } }));

    const std::pair<std::string, std::string> faults[] = {
        { "", "no header row" },
        { "\r\n\n", "no header row" },
        { "a,b\n1,\"cut\r\nshort", "line 2: a field's opening quote is never closed (cut short?)" },
        { "a,b\n1,x\"y\"\n", "line 2: a quote inside a field that does not start with one" },
        { "a,b\n\"1\"2,3\n", "line 2: more after a field's closing quote" },
        { "a,b\r1,2\r", "line 1: a CR without LF outside quotes (line ends of CR alone?)" },
        { "\"a\"\r\"b\"\r", "line 1: a CR without LF outside quotes (line ends of CR alone?)" },
    };
    for (const auto& [text, says] : faults) {
        const Outcome<CsvRows> csv = ReadCsv(text);
        EXPECT_FALSE(csv.ok()) << text;
        EXPECT_EQ(csv.reason, says) << text;
    }
}
