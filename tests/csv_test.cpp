// CSV fields as the tables write them, and rows as other programs write them.
#include "csv.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
