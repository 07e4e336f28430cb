// The record: its number text, the machine's facts, its lines, its name and its number.
#include "ethernet_address.h"
#include "general.h"
#include "identity.h"
#include "result_record.h"
#include "study_folder.h"
#include "test_support.h"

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

// Both helpers count characters, not digits. A width below the text's length keeps the rightmost
// characters, so 1000 in 3 gives "000", and a width of 0 or less gives nothing. The minus sign is
// a character like the others: -5 is "-5", and one zero in front makes it "0-5". The filling has a
// ceiling too: a width of 40 gets 30 zeros and a width of 100 gets 56 spaces, so a huge width
// can't make a huge string.
TEST(NumberText, PadsOrCutsOnTheLeft)
{
    struct Case {
        // A plain function pointer, so that one table and one loop serve both PadZeros and
        // PadSpaces.
        std::string (*pad)(std::int32_t, std::int32_t);
        std::int32_t value;
        std::int32_t width;
        std::string expected;
    };
    // The last row's smallest 32-bit value is written as -2147483647 - 1 because 2147483648
    // doesn't fit an int before the minus is applied. Its text "-2147483648" cut to 7 characters
    // leaves "7483648".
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

// Addresses come out as upper-case hex pairs without separators. Rows whose first flag is false
// are left out even with an address, as the wireless one shows, and so are rows with an empty
// address.
TEST(EthernetAddresses, TakesWiredAddressesInAdapterOrder)
{
    const InterfaceRow loopback { 1, false, false, {} };
    const InterfaceRow wireless { 3, false, true, { 0x10, 0x20, 0x30, 0x40, 0x50, 0x60 } };
    const InterfaceRow noAddress { 4, true, true, {} };
    const InterfaceRow wired { 7, true, true, { 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e } };
    const InterfaceRow laterWired { 9, true, true, { 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff } };
    // Its index, 2, is lower than those of both wired adapters, yet it must come last: the second
    // flag outranks the index in the sort. With the index alone it would lead the list.
    const InterfaceRow bridge { 2, true, false, { 0x02, 0x42, 0xac, 0x11, 0x00, 0x02 } };
    const InterfaceRow longAddress { 5, true, true, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } };

    struct Case {
        const char* name;
        std::vector<InterfaceRow> rows;
        std::vector<std::string> expected;
    };
    // The adapters are given as 9 before 7, so the expected order can't come from the input order.
    // In the last row 10 address bytes become 8, which is 16 hex digits.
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
    // Filled beforehand, so that a query which reports success without writing the name is caught
    // below.
    std::string name = "unchanged";
    ASSERT_TRUE(HostNameQuery(name));
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "unchanged");
    EXPECT_FALSE(CurrentUserName().empty());
    const MachineIdentity identity = CaptureMachineIdentity();
    EXPECT_EQ(identity.compname, name);
    // A machine without a wired adapter is a valid place to run this, so an empty address passes.
    // The character check after it holds for an empty text as well.
    EXPECT_TRUE(identity.compmac.empty() || identity.compmac.size() == 12) << identity.compmac;
    EXPECT_EQ(identity.compmac.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// The counts are a difference of two counter readings divided by the counter's own frequency, so a
// start other than 0 must not change the result: 100 to 100 + 12'345'000'000 is still 12345 ms.
TEST(Duration, RoundsHalfToEvenWithoutOverflow)
{
    struct Case {
        std::int64_t start;
        std::int64_t stop;
        std::int64_t frequency;
        std::int64_t expected;
    };
    const std::int64_t ns = 1'000'000'000;
    // Exact halves go to the even neighbour, and one count to either side of 2.5 ms decides it
    // normally: 2'500'001 ns gives 3 and 2'499'999 gives 2. The 200 days are 1.728e16 counts;
    // times 1000 that is 1.728e19, above the signed 64-bit limit of about 9.22e18.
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

// Keys are filled with spaces to 14 characters, then come a colon and a tab. Every line ends in CR
// LF, the last one too. The duration is the only value set to the right, in 7 characters.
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

// Unlike PadSpaces, which cuts 12345678 to "2345678" at width 7, this field grows when the number
// needs more room: 10'000'000 takes 8 characters. A cut here would record a wrong duration that
// still looks valid.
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
        // Index 14 is the first line after the separator, which stands at 13 behind the 13 fact
        // lines.
        EXPECT_EQ(ResultRecordLines(facts)[14], "duration      :\t" + text) << ms;
    }
}

// An empty value leaves its key, colon and tab in place, so the lines after it keep their indexes
// and a reader can go by position.
TEST(ResultRecord, EmptyAndOddValuesKeepTheLineShape)
{
    RecordFacts facts = SampleFacts();
    facts.compmac.clear();
    facts.outputPrefix.clear();
    facts.refreshRate = 0;
    const std::vector<std::string> lines = ResultRecordLines(facts);
    // An assertion that stops the test, since the indexes below would run past the end of a
    // shorter list.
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
    // Below 0x80 a character is its own single byte in UTF-8.
    if (code < 0x80)
        return std::string(1, char(code));
    // The two-byte form of UTF-8, right only up to U+07FF, which covers the characters asked for
    // here. U+0085 gives 0xC0 | 2 = 0xC2 and then 0x80 | 5 = 0x85.
    return { char(0xC0 | code >> 6), char(0x80 | (code & 0x3F)) };
#endif
}

TEST(ResultRecord, ControlCharactersNeverBreakALine)
{
#ifdef _WIN32
    // Run under the Polish and the Western code page too, which the locale sets; both
    // hold U+0081 and U+0090 as bytes of their own.
    if (const char* expected = std::getenv("TANGRAM_CODE_PAGE")) {
        // The run stops here if the code page differs, because the cases below would otherwise
        // pass or fail for another page than the one named.
        ASSERT_EQ(std::to_string(GetACP()), expected) << "the system did not take the locale asked for";
        EXPECT_EQ(LocalText(0x81), "\x81");
        EXPECT_EQ(LocalText(0x90), "\x90");
    }
#endif
    struct Case {
        const char* what;
        // A pointer to the member, so that each row can put its value into a different field and
        // share the loop.
        std::string RecordFacts::*field;
        std::string value;
        std::size_t line;
        std::string expected;
    };
    // Replacement goes by character, not by byte or by line break: CR LF becomes two '?', while
    // U+0081, two bytes in UTF-8, becomes one. The user name with a NUL inside is built with its
    // length, 5, or it would end after "a". The 8-bit row holds \x82 as the second byte of a UTF-8
    // letter, which a filter on the bytes 0x80 to 0x9F would damage. Its literal is split before
    // "d", which would otherwise be read as another hex digit of \xB3.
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
        // One LF for each of the 18 lines: a line break let through from a value would raise the
        // count.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 18) << c.what;
        // The record must also read back, so the '?' put in is acceptable to the reader as part of
        // a value.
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
    // The value is quoted as it stands in the line, padding included, as the duration's four
    // spaces show.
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
    // Up to 999 the number is padded to three digits. 1000 is cut to "000", as PadZeros does at
    // width 3, while 1001 is written in full, so the thousandth name doesn't clash with an earlier
    // one.
    const std::pair<std::int64_t, std::string> cases[] = {
        { 1, "P01_001.txt" }, { 42, "P01_042.txt" }, { 999, "P01_999.txt" },
        { 1000, "P01_000.txt" }, { 1001, "P01_1001.txt" }, { 12345, "P01_12345.txt" },
    };
    for (const auto& [k, name] : cases)
        EXPECT_EQ(ResultFileName("P01", k), name) << k;
    // The underscore stays even with an empty prefix, and a folder in the prefix is carried
    // through unchanged.
    EXPECT_EQ(ResultFileName("", 1), "_001.txt");
    EXPECT_EQ(ResultFileName("data/P02", 3), "data/P02_003.txt");
}

// The numbers as a look at the names finds them: the run of records from 1, and the
// number a save takes, the first whose record is free, whatever logs there are.
TEST(RecordNumbers, TheFirstNumberWhoseRecordIsFree)
{
    struct Case {
        const char* name;
        std::set<std::string> names;
        std::int64_t earlier, next;
    };
    // The run ends at the first missing record: with 1, 2 and 4 present it is 2 long, and the next
    // save takes 3, although 4 exists. A log alone neither extends the run nor blocks its number.
    // "P01_1.txt" doesn't count for number 1, whose name has three digits.
    const Case cases[] = {
        { "nothing yet", {}, 0, 1 },
        { "one record", { "P01_001.txt" }, 1, 2 },
        { "three in a row", { "P01_001.txt", "P01_002.txt", "P01_003.txt" }, 3, 4 },
        { "a gap", { "P01_001.txt", "P01_002.txt", "P01_004.txt" }, 2, 3 },
        { "a gap at the start", { "P01_002.txt" }, 0, 1 },
        { "a log left without its record", { "P01_001.txt", "P01_002.presses.csv" }, 1, 2 },
        { "a lone log first", { "P01_001.presses.csv" }, 0, 1 },
        { "a lone log, then a record", { "P01_001.txt", "P01_002.presses.csv", "P01_003.txt" }, 1, 2 },
        { "a log set aside", { "P01_001.presses-without-record.csv" }, 0, 1 },
        { "records with their logs", { "P01_001.txt", "P01_001.presses.csv", "P01_002.txt" }, 2, 3 },
        { "another prefix's", { "P02_001.txt", "P01_1.txt", "P01_001.csv", "P01_001.txt.presses.csv" }, 0, 1 },
    };
    for (const Case& c : cases) {
        // The search sees the folder only through this callback, so a set of names can play the
        // files and nothing is written to disk.
        const RecordNumbers numbers
            = FindRecordNumbers("P01", [&](const std::string& name) { return c.names.contains(name); });
        EXPECT_EQ(numbers.earlier, c.earlier) << c.name;
        EXPECT_EQ(numbers.next, c.next) << c.name;
    }
    // Names as ResultFileName makes them: in a folder, and past the three digits.
    const std::set<std::string> inFolder { "data/P01_001.txt", "P01_002.txt" };
    // The names asked for carry the prefix's folder. "P01_002.txt" without it is a different name,
    // so the run ends after 1.
    const RecordNumbers folder
        = FindRecordNumbers("data/P01", [&](const std::string& name) { return inFolder.contains(name); });
    EXPECT_EQ(folder.earlier, 1);
    EXPECT_EQ(folder.next, 2);
    // Every three-digit record, 000 (the thousandth) included.
    const RecordNumbers thousand = FindRecordNumbers("P01", [](const std::string& name) {
        // The length of 11 is "P01_", three digits and ".txt". It makes "P01_1001.txt", with 12
        // characters, the first name reported as free; without it every number would seem taken.
        return name.size() == 11 && name.starts_with("P01_") && name.ends_with(".txt");
    });
    EXPECT_EQ(thousand.earlier, 1000);
    EXPECT_EQ(thousand.next, 1001);
}
