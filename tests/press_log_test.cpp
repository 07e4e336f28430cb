// The press log's rows, as the file holds them and back.
#include "press_log.h"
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
