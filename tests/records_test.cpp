// Reading records back and turning them into the CSV table.
#include "console.h"
#include "file_names.h"
#include "json_values.h"
#include "jspsych_data.h"
#include "press_log.h"
#include "command_line.h"
#include "finding_files.h"
#include "result_record.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#ifdef _WIN32
#include "winapi.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif


namespace {

const std::string kHeader = "record,date,time,file,soft,soft_ver,soft_date,screen_no,screen_x,screen_y,"
                            "screen_fr,compname,compmac,username,duration,latwe,srednie,trudne,started,selected,presses,"
                            "utc_offset\r\n";

// The row SampleFacts gives, after the record column, without a press log.
const std::string kSampleRow =
    "2017.06.13,14:25:01.007,P01,Zizizod_udedivav,0.0.3,2017.06.13,0,1920,1080,60,LAB-PC-07,001A2B3C4D5E,badanie,52318,7,3,1,"
    "2017-06-13 14:25:01.007,,,\r\n";

// The record as a machine whose text is UTF-8 writes it, the same bytes on every system:
// the values stand for text of any machine, a Windows code page's among them, which
// the writer here would take for this system's own.
std::string RecordBytes(const RecordFacts& facts)
{
    return RecordFileBytes(ResultRecordLines(facts, FirstUtf8Character));
}

std::string WithoutCr(std::string bytes)
{
    std::erase(bytes, '\r');
    return bytes;
}

// The collector's text with folders joined by '/', as here, wherever it ran: Windows
// joins them with '\\', and the names given in these tests have none.
std::string Slashed(std::string text)
{
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return text;
}

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::vector<std::string>& args)
{
    std::string out;
    std::ostringstream err;
    const int code = RunRecordsTool(
        args,
        [&out](const std::string& text) {
            out += text;
            return Outcome<> {};
        },
        err);
    return { code, Slashed(out), Slashed(err.str()) };
}

using RecordsTable = InScratchDirectory;

#ifdef _WIN32
// One argument as CommandLineToArgvW splits it back.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}
#endif

// A device that takes no byte. Wine shows the host's on drive Z:; Windows has none.
#ifdef _WIN32
const fs::path kFullDevice = "Z:/dev/full";
#else
const fs::path kFullDevice = "/dev/full";
#endif

// Where the program's standard output goes.
enum class Output {
    File,      // a file, read back as the program's output
    Full,      // kFullDevice
    Closed,    // none at all
    NoReader,  // a pipe whose reader has gone
};

// The collector as a program of its own, given UTF-8 arguments: on Windows through the
// wide command line, as a Command Prompt or the file manager gives them whatever the
// code page. Its output goes to files, so the bytes are seen as written.
ToolRun RunProgram(const std::vector<std::string>& args, Output output = Output::File)
{
    const fs::path outFile = fs::absolute("program_out.txt");
    const fs::path errFile = fs::absolute("program_err.txt");
    int code = -1;
#ifdef _WIN32
    std::wstring exe = PathOfUtf8(TANGRAM_RECORDS_EXE).native();
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    std::wstring line = Quoted(exe);
    for (const std::string& arg : args)
        line += L" " + Quoted(PathOfUtf8(arg).native());
    SECURITY_ATTRIBUTES inherited { sizeof inherited, nullptr, TRUE };
    const auto create = [&](const fs::path& path, DWORD access, DWORD disposition) {
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, disposition, 0, nullptr);
    };
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Input from nowhere and no console, as under a script: not the file manager.
    // No console host either, which would hold the output files open for a while.
    startup.hStdInput = create(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = create(outFile, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = create(errFile, GENERIC_WRITE, CREATE_ALWAYS);
    if (output == Output::Full) {
        CloseHandle(startup.hStdOutput);
        startup.hStdOutput = create(kFullDevice, GENERIC_WRITE, OPEN_EXISTING);
    } else if (output == Output::Closed) {
        CloseHandle(startup.hStdOutput);
        startup.hStdOutput = nullptr;
    } else if (HANDLE reader = nullptr; output == Output::NoReader) {
        CloseHandle(startup.hStdOutput);
        CreatePipe(&reader, &startup.hStdOutput, &inherited, 0);
        CloseHandle(reader);
    }
    PROCESS_INFORMATION process {};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 0;
        if (GetExitCodeProcess(process.hProcess, &exitCode))
            code = static_cast<int>(exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    for (const HANDLE handle : { startup.hStdInput, startup.hStdOutput, startup.hStdError })
        CloseHandle(handle);
#else
    std::vector<char*> argv = { const_cast<char*>(TANGRAM_RECORDS_EXE) };
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(output == Output::Full ? kFullDevice.c_str() : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nothing = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || nothing < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(nothing, 0) < 0)
            _exit(126);
        if (output == Output::Closed)
            close(1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        code = WEXITSTATUS(status);
#endif
    ToolRun outcome { code, Slashed(ReadAll(outFile)), Slashed(ReadAll(errFile)) };
    fs::remove(outFile);
    fs::remove(errFile);
    return outcome;
}

// jsPsych's data as jsPsych 8 writes it. A trial's value is kept twice: as JSON.stringify
// writes it into .json(), and as .csv() writes it into a field (a string as it is, any
// other value JSON-stringified).
struct JsValue {
    std::string json;
    std::string csv;
};
using JsTrial = std::vector<std::pair<std::string, JsValue>>;

// A string as JSON.stringify writes it; asciiOnly escapes every other character as
// \uXXXX too, as Python's json module does by default.
std::string JsonString(std::string_view text, bool asciiOnly = false)
{
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const auto escaped = [&json](unsigned unit) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\u%04x", unit);
            json += hex;
        };
        const char* named = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\b' ? "\\b" : c == '\f' ? "\\f"
            : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        if (named) {
            json += named;
        } else if (c < 0x20) {
            escaped(c);
        } else if (c < 0x80 || !asciiOnly) {
            json += static_cast<char>(c);
        } else {
            // Valid UTF-8 here: its lead byte tells its length.
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            char32_t point = c & (0x3F >> (length - 1));
            for (std::size_t k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += length - 1;
            if (point >= 0x10000) {
                escaped(0xD800 + ((point - 0x10000) >> 10));
                escaped(0xDC00 + ((point - 0x10000) & 0x3FF));
            } else {
                escaped(point);
            }
        }
    }
    return json + "\"";
}

JsValue JsText(const std::string& text, bool asciiOnly = false)
{
    return { JsonString(text, asciiOnly), text };
}

// A number, true, false, null, an array or an object, written as JSON.stringify does.
JsValue JsLiteral(const std::string& json)
{
    return { json, json };
}

// jsPsych.data.get().json(); spread: each trial on a line of its own, one JSON value over
// several lines all the same.
std::string JsPsychJson(const std::vector<JsTrial>& trials, bool spread = false)
{
    std::string json = "[";
    for (const JsTrial& trial : trials) {
        json += json.size() > 1 ? "," : "";
        json += spread ? "\n\t{" : "{";
        for (const auto& [key, value] : trial) {
            json += json.back() == '{' ? "" : ",";
            json += JsonString(key) + ":" + value.json;
        }
        json += "}";
    }
    return json + (spread ? "\n]" : "]");
}

// The columns of all trials in the order first seen, as jsPsych's CSV has them.
std::vector<std::string> JsColumns(const std::vector<JsTrial>& trials)
{
    std::vector<std::string> columns;
    for (const JsTrial& trial : trials) {
        for (const auto& [key, value] : trial) {
            if (std::find(columns.begin(), columns.end(), key) == columns.end())
                columns.push_back(key);
        }
    }
    return columns;
}

// jsPsych.data.get().csv(): every field quoted, rows ended by CR LF, a value a trial lacks
// empty. resaved: as pandas writes the table back (quotes only where needed, LF).
std::string JsPsychCsv(const std::vector<JsTrial>& trials, bool resaved = false)
{
    const auto field = [resaved](const std::string& text) {
        if (resaved)
            return CsvField(text);
        std::string quoted = "\"";
        for (const char c : text)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    };
    const std::string rowEnd = resaved ? "\n" : "\r\n";
    const std::vector<std::string> columns = JsColumns(trials);
    std::string csv;
    for (const std::string& column : columns) {
        csv += csv.empty() ? "" : ",";
        csv += field(column);
    }
    csv += rowEnd;
    for (const JsTrial& trial : trials) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const auto value = std::find_if(trial.begin(), trial.end(), [&](const auto& kv) { return kv.first == columns[k]; });
            csv += k > 0 ? "," : "";
            csv += field(value == trial.end() ? std::string() : value->second.csv);
        }
        csv += rowEnd;
    }
    return csv;
}

// The trials with trial_index dropped, or with it set again from first on.
std::vector<JsTrial> Reindexed(std::vector<JsTrial> trials, std::optional<int> first)
{
    for (JsTrial& trial : trials) {
        const auto index = std::find_if(trial.begin(), trial.end(), [](const auto& kv) { return kv.first == "trial_index"; });
        if (index == trial.end())
            continue;
        if (first)
            index->second = JsLiteral(std::to_string((*first)++));
        else
            trial.erase(index);
    }
    return trials;
}

// The data the task's browser plugin keeps of a tangram trial.
JsTrial TangramTrial(const std::string& record, bool asciiOnly = false)
{
    const std::optional<RecordFacts> facts = [&]() -> std::optional<RecordFacts> {
        const ParsedRecord parsed = ParseResultRecord(record);
        return parsed.ok() ? std::optional(parsed.value) : std::nullopt;
    }();
    const auto count = [&](int RecordFacts::*group) { return JsLiteral(facts ? std::to_string((*facts).*group) : "null"); };
    return {
        { "rt", JsLiteral(facts ? std::to_string(facts->durationMs) : "null") },
        { "record", JsText(record, asciiOnly) },
        { "latwe", count(&RecordFacts::latwe) },
        { "srednie", count(&RecordFacts::srednie) },
        { "trudne", count(&RecordFacts::trudne) },
        { "duration", JsLiteral(facts ? std::to_string(facts->durationMs) : "null") },
        { "screen_x", JsLiteral(facts ? std::to_string(facts->screenWidth) : "null") },
        { "board_shown", JsLiteral("true") },
        { "selected", JsLiteral("[1,4,7,12,13,15,18,21,2,5,9]") },
        { "presses", JsLiteral(R"([{"tile":1,"t":1204},{"tile":4,"t":2310},{"tile":1,"t":2950}])") },
        { "left", JsLiteral("false") },
        { "trial_type", JsText("tangram-selection") },
        { "trial_index", JsLiteral("2") },
        { "time_elapsed", JsLiteral("61834") },
    };
}

// The participant left the board without a record; the record is null or empty.
JsTrial LeftTangramTrial(const JsValue& record)
{
    return {
        { "rt", JsLiteral("null") },   { "record", record },          { "board_shown", JsLiteral("true") },
        { "selected", JsLiteral("[]") }, { "presses", JsLiteral("[]") }, { "left", JsLiteral("true") },
        { "trial_type", JsText("tangram-selection") }, { "trial_index", JsLiteral("2") },
    };
}

// A session: instructions, a survey whose answers hold quotes, commas and line breaks,
// the tangram trial at index 2, and a last question.
std::vector<JsTrial> Session(const JsTrial& tangram, bool asciiOnly = false)
{
    return {
        { { "rt", JsLiteral("4120") }, { "stimulus", JsText("<p>Wybierz 11 obrazk\xC3\xB3w, potem \"DALEJ >>\".</p>", asciiOnly) },
          { "response", JsText(" ") }, { "trial_type", JsText("html-keyboard-response") }, { "trial_index", JsLiteral("0") },
          { "time_elapsed", JsLiteral("4125") } },
        { { "rt", JsLiteral("15230") },
          { "response", JsLiteral("{\"Q0\":\"Nowak, \\\"Jan\\\"\\r\\nul. D\xC5\x82uga 5\",\"Q1\":\"tak, \\\"raczej\\\"\\n\xF0\x9F\x98\x80\"}") },
          { "trial_type", JsText("survey-text") }, { "trial_index", JsLiteral("1") }, { "time_elapsed", JsLiteral("19360") } },
        tangram,
        { { "rt", JsLiteral("2001") }, { "response", JsLiteral("0") }, { "trial_type", JsText("html-button-response") }, { "trial_index", JsLiteral("3") },
          { "time_elapsed", JsLiteral("63840") } },
    };
}

RecordFacts FactsWithDuration(std::int64_t durationMs)
{
    RecordFacts facts = SampleFacts();
    facts.durationMs = durationMs;
    return facts;
}

// A press log that agrees with the record: presses that leave the record's counts
// selected, and the confirm press at its duration.
std::vector<PressRow> AgreeingPresses(const RecordFacts& facts)
{
    std::vector<PressRow> rows;
    const auto select = [&](int first, int count) {
        for (int n = first; n < first + count; ++n)
            rows.push_back({ 1000 + 500 * static_cast<std::int64_t>(rows.size()), n, true });
    };
    select(1, facts.latwe);
    select(11, facts.srednie);
    select(21, facts.trudne);
    rows.push_back({ facts.durationMs, 0, false });
    return rows;
}

} // namespace

TEST(RecordReader, ReadsBackExactlyWhatTheWriterWrote)
{
    const std::vector<std::function<void(RecordFacts&)>> changes = {
        [](RecordFacts&) {},
        [](RecordFacts& f) { f.outputPrefix.clear(), f.compmac.clear(), f.refreshRate = 0, f.durationMs = 0; },
        [](RecordFacts& f) { f.durationMs = 9'999'999; },
        [](RecordFacts& f) { f.durationMs = 10'000'000; },
        [](RecordFacts& f) { f.durationMs = 5'000'000'000LL; },
        [](RecordFacts& f) { f.durationMs = -3; },
        // Text is taken whole: leading spaces, tabs, colons and quotes are the value's own.
        [](RecordFacts& f) { f.username = "  Nowak, \"Jan\"\t: x"; },
        [](RecordFacts& f) { f.outputPrefix = "data/Łódź_01", f.compname = "PRACOWNIA-Ś"; },
        [](RecordFacts& f) { f.latwe = 11, f.srednie = 0, f.trudne = 0; },
        // Line breaks and other controls in a value are written as '?' and read back so.
        [](RecordFacts& f) { f.outputPrefix = "P\r\n01\t", f.compname = "LAB\nPC"; },
        [](RecordFacts& f) { f.latwe = 0, f.srednie = 0, f.trudne = 11, f.screenNumber = 2; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        RecordFacts facts = SampleFacts();
        changes[i](facts);
        const std::string bytes = RecordBytes(facts);
        for (const std::string& file : { bytes, WithoutCr(bytes) }) {
            const ParsedRecord parsed = ParseResultRecord(file);
            ASSERT_TRUE(parsed.ok()) << "case " << i << ", " << parsed.reason;
            EXPECT_EQ(ResultRecordLines(parsed.value), ResultRecordLines(facts)) << "case " << i;
            EXPECT_EQ(parsed.value.durationMs, facts.durationMs) << "case " << i;
        }
    }
    const LocalDateTime t = ParseResultRecord(RecordBytes(SampleFacts())).value.startTime;
    EXPECT_EQ((std::vector<int>{ t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond }),
              (std::vector<int>{ 2017, 6, 13, 14, 25, 1, 7 }));
}

TEST_F(RecordsTable, WrittenRecordsBecomeTheExpectedRows)
{
    WriteAll("recs/P01_001.txt", RecordBytes(SampleFacts()));
    WriteAll("recs/P01_002.txt", WithoutCr(RecordBytes(SampleFacts())));
    const ToolRun run = RunTool({ "recs" });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kHeader + "recs/P01_001.txt," + kSampleRow + "recs/P01_002.txt," + kSampleRow);

    // -o puts the same table in a file and nothing on standard output.
    const ToolRun toFile = RunTool({ "-o", "table.csv", "recs/P01_002.txt" });
    EXPECT_EQ(toFile.code, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadAll("table.csv"), kHeader + "recs/P01_002.txt," + kSampleRow);
}

// The last column joins date and time for tools that read ISO 8601 unaided; the
// record's own date and time columns stay as the record has them.
TEST_F(RecordsTable, StartedIsTheRecordsStartInIsoForm)
{
    struct Case {
        LocalDateTime start;
        std::string username;  // bytes in the record: UTF-8, or Windows-1250
        bool crlf;
        std::string dateAndTime;  // the date and time columns
        std::string started;
    };
    const Case cases[] = {
        { { 2017, 6, 13, 14, 25, 1, 7 }, "Łukasz", true, "2017.06.13,14:25:01.007", "2017-06-13 14:25:01.007" },
        { { 2024, 12, 31, 23, 59, 59, 999 }, "\xA3ukasz", false, "2024.12.31,23:59:59.999", "2024-12-31 23:59:59.999" },
        { { 2000, 1, 1, 0, 0, 0, 0 }, "\xA3ukasz", true, "2000.01.01,00:00:00.000", "2000-01-01 00:00:00.000" },
        { { 2026, 2, 28, 9, 5, 3, 40 }, "Łukasz", false, "2026.02.28,09:05:03.040", "2026-02-28 09:05:03.040" },
    };
    for (const Case& c : cases) {
        RecordFacts facts = SampleFacts();
        facts.startTime = c.start;
        facts.username = c.username;
        const std::string bytes = RecordBytes(facts);
        WriteAll("P01_001.txt", c.crlf ? bytes : WithoutCr(bytes));
        const ToolRun run = RunTool({ "P01_001.txt" });
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out.rfind("P01_001.txt," + c.dateAndTime + ",", kHeader.size()), kHeader.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - c.started.size() - 6), "," + c.started + ",,,\r\n") << run.out;
    }
}

TEST_F(RecordsTable, EightBitUserNamesComeOutAsUtf8)
{
    struct Case {
        std::vector<std::string> options;
        std::string username;  // bytes in the record
        std::string expected;  // the username column
    };
    const std::string cp1250 = "\xA3ukasz \xAF\xF3\xB3w";
    const Case cases[] = {
        { {}, cp1250, "Łukasz Żółw" },
        { { "--encoding", "windows-1250" }, cp1250, "Łukasz Żółw" },
        { { "--encoding=auto" }, "Łukasz Żółw", "Łukasz Żółw" },
        { { "--encoding", "utf-8" }, "Łukasz Żółw", "Łukasz Żółw" },
        // The whole Polish alphabet, half of it outside Latin-2's places; an unassigned byte is kept.
        { {}, "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF \xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF \x81",
          "ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż \xC2\x81" },
        { { "--encoding", "windows-1252" }, "Ren\xE9 \x80 \x8A\x9F \x8C", "René € ŠŸ Œ" },
        // C1 A9 would be "©" written in two bytes where one is enough: no UTF-8.
        { {}, "\xC1\xA9 Nowak", "Á© Nowak" },
    };
    for (const Case& c : cases) {
        RecordFacts facts = SampleFacts();
        facts.username = c.username;
        WriteAll("P01_001.txt", RecordBytes(facts));
        std::vector<std::string> args = c.options;
        args.push_back("P01_001.txt");
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find(",001A2B3C4D5E," + c.expected + ",52318,"), std::string::npos) << c.expected;
    }

    // Told it is UTF-8, a Windows record is refused rather than garbled.
    RecordFacts facts = SampleFacts();
    facts.username = cp1250;
    WriteAll("P01_001.txt", RecordBytes(facts));
    const ToolRun strict = RunTool({ "--encoding", "utf-8", "P01_001.txt" });
    EXPECT_EQ(strict.code, 1);
    EXPECT_EQ(strict.out, kHeader);
    EXPECT_NE(strict.err.find("P01_001.txt: line 13: not UTF-8"), std::string::npos) << strict.err;
}

TEST_F(RecordsTable, DamagedRecordsAreNamedAndLeftOut)
{
    const std::vector<std::string> good = ResultRecordLines(SampleFacts());
    const auto with = [&](std::size_t index, const std::string& line) {
        std::vector<std::string> lines = good;
        lines[index] = line;
        return RecordFileBytes(lines);
    };
    const auto without = [&](std::size_t index) {
        std::vector<std::string> lines = good;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
        return RecordFileBytes(lines);
    };
    const auto changed = [](const std::function<void(RecordFacts&)>& change) {
        RecordFacts facts = SampleFacts();
        change(facts);
        return RecordBytes(facts);
    };
    std::vector<std::string> swapped = good;
    std::swap(swapped[7], swapped[8]);
    const std::string whole = RecordFileBytes(good);
    // The record as an editor may save it again: in UTF-16, with or without its mark.
    const auto utf16 = [&](bool bigEndian, bool mark) {
        std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (const char c : whole)
            bytes += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
        return bytes;
    };
    std::string crAlone = whole;
    std::erase(crAlone, '\n');

    struct Case {
        const char* what;
        std::string bytes;
        int line;
        const char* says;
    };
    const Case cases[] = {
        { "empty file", "", 1, "empty" },
        { "17 lines", without(17), 18, "cut short" },
        { "cut inside the last line", whole.substr(0, whole.size() - 4), 18, "cut short" },
        { "cut before a line end", whole.substr(0, whole.size() - 1), 18, "cut short" },
        { "a line too many", whole + "x\r\n", 19, "more than 18 lines" },
        { "text after the last line end", whole + "x", 19, "more than 18 lines" },
        { "binary file", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 1, "not a record" },
        { "other text", "hello\n", 1, "not a record" },
        { "unknown key", with(10, "compnane      :\tLAB-PC-07"), 11, "unknown key 'compnane'" },
        { "missing key", without(11), 12, "'compmac' is missing" },
        { "keys swapped", RecordFileBytes(swapped), 8, "'screen_y' is out of order" },
        { "key not padded", with(6, "screen_no:\t0"), 7, "not a key line" },
        { "damaged separator", with(13, "===[LOG]==="), 14, "separator" },
        { "date", with(0, "date          :\t2017-06-13"), 1, "not a date" },
        { "refresh rate", with(9, "screen_fr     :\t60Hz"), 10, "'60Hz' is not a whole number" },
        { "duration abc", with(14, "duration      :\t    abc"), 15, "is not a whole number" },
        { "negative count", with(16, "srednie       :\t-3"), 17, "not a count" },
        { "counts 7/3/2", with(17, "trudne        :\t2"), 18, "= 12, not 11" },
        { "counts 7/3/0", with(17, "trudne        :\t0"), 18, "latwe 7 + srednie 3 + trudne 0 = 10, not 11" },
        { "other software", with(4, "soft_ver      :\t0.0.4"), 5, "'0.0.4'" },
        // Eleven, but not as a board of three groups of ten can give them.
        { "eleven easy", changed([](RecordFacts& f) { f.latwe = 11, f.srednie = 0, f.trudne = 0; }), 16,
          "latwe '11' is more than the 10 pictures of its group" },
        { "eleven hard", changed([](RecordFacts& f) { f.latwe = 0, f.srednie = 0, f.trudne = 11; }), 18,
          "trudne '11' is more than the 10 pictures of its group" },
        // A start no clock shows, which pandas leaves unparsed.
        { "month 13", with(0, "date          :\t2026.13.45"), 1, "date '2026.13.45' is no day of the calendar" },
        { "30 February", with(0, "date          :\t2024.02.30"), 1, "date '2024.02.30' is no day of the calendar" },
        { "29 February of a common year", with(0, "date          :\t2025.02.29"), 1, "is no day of the calendar" },
        { "day 0", with(0, "date          :\t2025.04.00"), 1, "is no day of the calendar" },
        { "year 0", with(0, "date          :\t0000.01.01"), 1, "is no day of the calendar" },
        { "hour 25", with(1, "time          :\t25:61:61.999"), 2, "time '25:61:61.999' is no time of day" },
        { "hour 24", with(1, "time          :\t24:00:00.000"), 2, "is no time of day" },
        { "minute 60", with(1, "time          :\t14:60:00.000"), 2, "is no time of day" },
        { "second 61", with(1, "time          :\t23:59:61.000"), 2, "is no time of day" },
        // Saved again by an editor: never the program's own record.
        { "UTF-8 byte-order mark", "\xEF\xBB\xBF" + whole, 1, "starts with a byte-order mark (re-saved by an editor?)" },
        { "UTF-16, little end first, marked", utf16(false, true), 1,
          "UTF-16 text, starting with a byte-order mark (re-saved by an editor?)" },
        { "UTF-16, big end first, marked", utf16(true, true), 1,
          "UTF-16 text, starting with a byte-order mark (re-saved by an editor?)" },
        { "UTF-16, little end first", utf16(false, false), 1, "UTF-16 text (re-saved by an editor?)" },
        { "UTF-16, big end first", utf16(true, false), 1, "UTF-16 text (re-saved by an editor?)" },
        { "line ends CR alone", crAlone, 1, "the line ends are CR alone (re-saved by an editor?)" },
    };
    WriteAll("recs/P01_001.txt", whole);
    WriteAll("recs/P03_001.txt", whole);
    for (const Case& c : cases) {
        WriteAll("recs/P02_001.txt", c.bytes);
        const ToolRun run = RunTool({ "recs" });
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_EQ(run.out, kHeader + "recs/P01_001.txt," + kSampleRow + "recs/P03_001.txt," + kSampleRow) << c.what;
        const std::string named = "recs/P02_001.txt: line " + std::to_string(c.line) + ": ";
        EXPECT_NE(run.err.find(named), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    }
    // Under a name of its own (a browser's or file manager's copy), a file that starts
    // as a record, in any text an editor saves, is still found by what it holds and named.
    fs::remove("recs/P02_001.txt");
    for (const Case& c : cases) {
        if (std::string_view(c.what) == "empty file" || std::string_view(c.what) == "binary file"
            || std::string_view(c.what) == "other text")
            continue;
        WriteAll("recs/P02_001 (1).txt", c.bytes);
        const ToolRun run = RunTool({ "recs" });
        EXPECT_EQ(run.code, 1) << c.what << " renamed: " << run.err;
        const std::string named = "recs/P02_001 (1).txt: line " + std::to_string(c.line) + ": ";
        EXPECT_NE(run.err.find(named), std::string::npos) << c.what << " renamed: " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << " renamed: " << run.err;
    }
}

// What the task or the program before it can write stays a row, and standard error says
// what an analysis should know of it.
TEST_F(RecordsTable, OddButPossibleRecordsStayRowsNamedOnStandardError)
{
    struct Case {
        const char* what;
        std::function<void(RecordFacts&)> change;
        std::string cells;  // as the row has them, from the date to the started column
        std::string said;   // on standard error, after the record's name
    };
    const Case cases[] = {
        { "negative duration", [](RecordFacts& f) { f.durationMs = -1'000'000'000; },
          "badanie,-1000000000,7,3,1,",
          "line 15: duration '-1000000000' is negative, as a run of over 24 days leaves it where its milliseconds "
          "overflow 32 bits; kept" },
        { "leap second", [](RecordFacts& f) { f.startTime = { 2016, 12, 31, 23, 59, 60, 500 }; },
          "2016.12.31,23:59:60.500,", "line 2: time '23:59:60.500' is a leap second; kept" },
        { "negative screen width", [](RecordFacts& f) { f.screenWidth = -1920; }, ",0,-1920,1080,",
          "line 8: screen_x '-1920' is negative; kept" },
        { "29 February of a leap year", [](RecordFacts& f) { f.startTime = { 2024, 2, 29, 0, 0, 0, 0 }; },
          "2024.02.29,00:00:00.000,", "" },
        { "ten and one", [](RecordFacts& f) { f.latwe = 10, f.srednie = 0, f.trudne = 1; }, ",10,0,1,", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFacts facts = SampleFacts();
        c.change(facts);
        WriteAll("P01_001.txt", RecordBytes(facts));
        const ToolRun run = RunTool({ "P01_001.txt" });
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find(c.cells), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.said.empty() ? "" : "tangram-records: P01_001.txt: " + c.said + "\n");
    }
}

TEST_F(RecordsTable, PathsThatAreNoRecordFilesAreNamedAndLeftOut)
{
    WriteAll("P01_001.txt", RecordBytes(SampleFacts()));
    WriteAll("some_file", "");
    // A chmod cannot stop root from reading, but the kernel refuses to read this
    // process's memory at address 0 to anyone; other users get a closed file.
    std::string unreadable = "/proc/self/mem";
    if (!fs::exists(unreadable)) {
        unreadable = "closed_001.txt";
        WriteAll(unreadable, RecordBytes(SampleFacts()));
        fs::permissions(unreadable, fs::perms::none);
    }
    if (std::ifstream(unreadable).get() != EOF)
        GTEST_SKIP() << "no file here that cannot be read";
    const std::pair<std::string, std::string> cases[] = {
        { "nothing_here/P02_001.txt", "nothing_here/P02_001.txt: No such file or directory" },
#ifndef _WIN32
        // Windows says the path is not found.
        { "some_file/P02_001.txt", "some_file/P02_001.txt: Not a directory" },
#endif
        { unreadable, unreadable + ": cannot " },
    };
    for (const auto& [path, says] : cases) {
        const ToolRun run = RunTool({ path, "P01_001.txt" });
        EXPECT_EQ(run.code, 1) << path;
        EXPECT_EQ(run.out, kHeader + "P01_001.txt," + kSampleRow) << path;
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    }
}

#ifndef _WIN32
// Windows takes no '"' in file names.
TEST_F(RecordsTable, CommasAndQuotesInRecordsAreQuoted)
{
    RecordFacts facts = SampleFacts();
    facts.username = "Nowak, Jan";
    facts.outputPrefix = "P\"1";
    WriteAll("a,b/P\"1_001.txt", RecordBytes(facts));
    const ToolRun run = RunTool({ "a,b" });
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kHeader
                           + "\"a,b/P\"\"1_001.txt\",2017.06.13,14:25:01.007,\"P\"\"1\",Zizizod_udedivav,0.0.3,"
                             "2017.06.13,0,1920,1080,60,LAB-PC-07,001A2B3C4D5E,\"Nowak, Jan\",52318,7,3,1,"
                             "2017-06-13 14:25:01.007,,,\r\n");
}
#endif

TEST_F(RecordsTable, DirectoriesGiveTheirRecordsInNameOrder)
{
    const std::string record = RecordBytes(SampleFacts());
    for (const char* name : { "d/P02_001.txt", "d/P01_010.txt", "d/P01_002.txt", "d/_001.txt", "d/P01_1001.txt",
                              "d/sub/P00_001.txt", "d/P01_01.txt", "d/P01_001.txt.bak", "d/notes.txt",
                              "d/P01_abc.txt", "d/P01_001.TXT", "d/sub/deeper/Q_001.txt" })
        WriteAll(name, record);
    const auto recordColumn = [](const std::string& table) {
        std::vector<std::string> names;
        std::istringstream rows(table);
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row))
            names.push_back(row.substr(0, row.find(',')));
        return names;
    };

    const ToolRun flat = RunTool({ "d" });
    EXPECT_EQ(flat.code, 0) << flat.err;
    EXPECT_EQ(recordColumn(flat.out),
              (std::vector<std::string>{ "d/P01_002.txt", "d/P01_010.txt", "d/P01_1001.txt", "d/P02_001.txt", "d/_001.txt" }));

    const ToolRun deep = RunTool({ "--recursive", "d/" });
    EXPECT_EQ(deep.code, 0) << deep.err;
    EXPECT_EQ(recordColumn(deep.out),
              (std::vector<std::string>{ "d/P01_002.txt", "d/P01_010.txt", "d/P01_1001.txt", "d/P02_001.txt",
                                         "d/_001.txt", "d/sub/P00_001.txt", "d/sub/deeper/Q_001.txt" }));
}

TEST_F(RecordsTable, UsageErrorsWriteNoTable)
{
    WriteAll("P01_001.txt", RecordBytes(SampleFacts()));
    // A device that is always full. A copy of it here where this user may make one, so
    // that a faulty build could never put a file in place of the system's own.
    std::string full = "/dev/full";
#ifndef _WIN32
    struct stat device {};
    if (stat(full.c_str(), &device) == 0 && mknod("full", S_IFCHR | 0600, device.st_rdev) == 0)
        full = "full";
#endif
    std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { {}, "no record files or directories given" },
        { { "--bogus", "P01_001.txt" }, "unknown option --bogus" },
        { { "P01_001.txt", "-o" }, "-o needs an argument" },
        { { "--encoding", "latin-2", "P01_001.txt" }, "unknown encoding 'latin-2'" },
        { { "-o", "no_such_dir/table.csv", "P01_001.txt" }, "no_such_dir/table.csv: cannot write" },
    };
#ifndef _WIN32
    cases.push_back({ { "-o", full, "P01_001.txt" }, full + ": cannot write the table: No space left on device" });
#endif
    for (const auto& [args, says] : cases) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.code, 2) << says;
        EXPECT_EQ(run.out, "") << says;
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    }
#ifndef _WIN32
    EXPECT_TRUE(fs::is_character_file(full)) << full << " was replaced";
#endif

    const ToolRun help = RunTool({ "--help" });
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: tangram-records", 0), 0u) << help.out;

    // After "--" a name that looks like an option is a path.
    WriteAll("-r_001.txt", RecordBytes(SampleFacts()));
    const ToolRun dashed = RunTool({ "--", "-r_001.txt" });
    EXPECT_EQ(dashed.out, kHeader + "-r_001.txt," + kSampleRow) << dashed.err;
}

// A table that cannot reach standard output whole is a fault as with -o: said, with exit
// code 2, whatever else was left out.
TEST_F(RecordsTable, StandardOutputThatTakesNoTableIsAFault)
{
    for (int k = 1; k <= 5; ++k)
        WriteAll("d/" + ResultFileName("P01", k), RecordBytes(SampleFacts()));
    WriteAll("d/P02_001.txt", "nie ten plik\r\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Output output;
        unsigned long fileSizeLimit;  // bytes, 0 for none
        std::string says;  // after "tangram-records: standard output: "
    };
#ifdef _WIN32
    // The words after the colon are the system's own, in its language.
    std::vector<Case> cases = {
        { "no standard output", { "d" }, Output::Closed, 0, "cannot write the table: " },
        { "a pipe nobody reads", { "d" }, Output::NoReader, 0, "cannot write the table: " },
        { "help, no standard output", { "--help" }, Output::Closed, 0, "cannot write the help: " },
    };
    // Wine opens the device, though it gives it no attributes.
    if (const HANDLE full = CreateFileW(kFullDevice.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        full != INVALID_HANDLE_VALUE) {
        CloseHandle(full);
        cases.push_back({ "a full device", { "d" }, Output::Full, 0, "cannot write the table: " });
    }
#else
    const std::vector<Case> cases = {
        { "a full device", { "d" }, Output::Full, 0, "cannot write the table: No space left on device" },
        { "no standard output", { "d" }, Output::Closed, 0, "cannot write the table: Bad file descriptor" },
        { "a file that fills up", { "d" }, Output::File, 500, "cannot write the table: File too large" },
        { "help, a full device", { "--help" }, Output::Full, 0, "cannot write the help: No space left on device" },
    };
#endif
    for (const Case& c : cases) {
        const ToolRun run = [&] {
#ifndef _WIN32
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit > 0)
                limit.emplace(c.fileSizeLimit);
#endif
            return RunProgram(c.args, c.output);
        }();
        EXPECT_EQ(run.code, 2) << c.what;
        EXPECT_NE(run.err.find("tangram-records: standard output: " + c.says), std::string::npos)
            << c.what << ": " << run.err;
        if (c.args.front() == "d") {
            EXPECT_NE(run.err.find("tangram-records: d/P02_001.txt: line 1: "), std::string::npos) << run.err;
        }
    }
}

TEST_F(RecordsTable, TheTableNeverGoesOverARecordOrAnInput)
{
    const std::string record = RecordBytes(SampleFacts());
    WriteAll("same/P01_001.txt", record);
    WriteAll("same/P02_001.txt", record);
    WriteAll("kept.txt", record);  // a record under another name, given directly
    WriteAll("other/P05_001.txt", record);  // a record not among the inputs
    std::error_code noLinks;
    fs::create_hard_link("same/P01_001.txt", "linked.csv", noLinks);
    std::error_code noSymbolicLinks;
    fs::create_symlink("other/P05_001.txt", "to_record.csv", noSymbolicLinks);
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string says;
    };
    std::vector<Case> cases = {
        { { "same/P01_001.txt", "-o", "same/P02_001.txt" }, "same/P02_001.txt", "named like a record" },
        { { "same/P01_001.txt", "-o", "same/P01_001.txt" }, "same/P01_001.txt", "named like a record" },
        { { "same", "-o", "same/P09_001.txt" }, "same/P09_001.txt", "named like a record" },
        { { "kept.txt", "-o", "kept.txt" }, "kept.txt", "over kept.txt, which it reads" },
        { { "same/P01_001.txt", "-o", "./same/../kept.txt", "kept.txt" }, "kept.txt", "which it reads" },
    };
    if (!noLinks)
        cases.push_back({ { "same", "-o", "linked.csv" }, "linked.csv", "over same/P01_001.txt, which it reads" });
    if (!noSymbolicLinks)
        cases.push_back({ { "same", "-o", "to_record.csv" }, "other/P05_001.txt", "named like a record" });
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.code, 2) << c.says;
        EXPECT_EQ(run.out, "");
        const std::string given = *(std::find(c.args.begin(), c.args.end(), "-o") + 1);
        EXPECT_NE(run.err.find("tangram-records: " + given + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (fs::exists(c.output)) {
            EXPECT_EQ(ReadAll(c.output), record) << c.output;
        }
    }
    EXPECT_FALSE(fs::exists("same/P09_001.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator("same"), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator("other"), fs::directory_iterator()), 1);
    if (!noSymbolicLinks) {
        EXPECT_TRUE(fs::is_symlink("to_record.csv"));
    }
}

// Neither table goes over a file the collector could read, read in this run or lying
// beside what it reads, nor over the other table under another spelling.
TEST_F(RecordsTable, TheTablesNeverGoOverAnythingItCouldRead)
{
    const std::string record = RecordBytes(SampleFacts());
    const std::string log = PressLogBytes(AgreeingPresses(SampleFacts()));
    const std::vector<JsTrial> session = Session(TangramTrial(RecordBytes(FactsWithDuration(2001))));
    const std::map<std::string, std::string> files = {
        { "lab/P01_001.txt", record },
        { "lab/P01_001.presses.csv", log },
        { "lab/P07_001 (1).txt", RecordBytes(FactsWithDuration(7001)) },
        { "lab/P07_001.txt.txt", RecordBytes(FactsWithDuration(7002)) },
        { "lab/wyniki.csv", JsPsychCsv(session) },
        { "lab/jatos_results.txt", JsPsychJson(session) + "\n" },
        { "lab/ankieta.json", "{\"lang\": \"pl\"}" },
        { "lab/copied log.csv", log },
        { "elsewhere/P09_001 - Kopia.txt", record },
    };
    for (const auto& [path, bytes] : files)
        WriteAll(path, bytes);
    struct Case {
        std::string target;
        std::string alone;     // given the record alone
        std::string searched;  // given its folder
    };
    const Case cases[] = {
        { "lab/P01_001.presses.csv", "named like a press log", "named like a press log" },
        { "lab/P02_001.PRESSES.CSV", "named like a press log", "named like a press log" },
        { "lab/P07_001 (1).txt", "which holds a record", "which it reads" },
        { "./lab/P07_001.txt.txt", "which holds a record", "which it reads" },
        { "elsewhere/P09_001 - Kopia.txt", "which holds a record", "which holds a record" },
        { "lab/wyniki.csv", "which holds jsPsych data", "which it reads" },
        { "lab/jatos_results.txt", "which holds JSON", "which it reads" },
        { "lab/ankieta.json", "which holds JSON", "which holds JSON" },
        { "lab/copied log.csv", "which holds a press log", "which holds a press log" },
    };
    for (const Case& c : cases) {
        for (const char* option : { "-o", "--presses" }) {
            for (const auto& [given, says] : { std::pair<std::string, std::string>("lab/P01_001.txt", c.alone),
                                               std::pair<std::string, std::string>("lab", c.searched) }) {
                const ToolRun run = RunTool({ given, option, c.target });
                EXPECT_EQ(run.code, 2) << option << " " << c.target << " " << given;
                EXPECT_EQ(run.out, "");
                EXPECT_NE(run.err.find("tangram-records: " + c.target + ": will not write the table over "),
                          std::string::npos) << run.err;
                EXPECT_NE(run.err.find(says), std::string::npos) << c.target << ": " << run.err;
            }
        }
    }
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(ReadAll(path), bytes) << path;
    EXPECT_FALSE(fs::exists("lab/P02_001.PRESSES.CSV"));

    // One file under two spellings is one file, there or not yet.
    std::vector<const char*> spellings = { "./out.csv", "lab/../out.csv", "out.csv" };
#ifdef _WIN32
    spellings.push_back("OUT.CSV");  // one name to Windows
#endif
    for (const char* second : spellings) {
        const ToolRun twice = RunTool({ "lab", "-o", "out.csv", "--presses", second });
        EXPECT_EQ(twice.code, 2) << second;
        EXPECT_NE(twice.err.find("the same file as the"), std::string::npos) << twice.err;
        EXPECT_FALSE(fs::exists("out.csv")) << second;
    }
    // Its own older tables are replaced.
    for (int run = 1; run <= 2; ++run) {
        const ToolRun again = RunTool({ "lab/P01_001.txt", "-o", "lab/table.csv", "--presses", "lab/presses.csv" });
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(Slashed(ReadAll("lab/table.csv")), kHeader + "lab/P01_001.txt," + kSampleRow.substr(0, kSampleRow.size() - 4)
                                                         + "1 2 3 4 5 6 7 11 12 13 21,11,\r\n");
    }
}

// What is too large or too deep to be data is named and left out, and every record
// beside it still gets its row; what is not the task's is passed over, named, without
// being read whole.
TEST_F(RecordsTable, FilesTooLargeOrTooDeepAreNamedAndTheRestGathered)
{
    WriteAll("lab/P01_001.txt", RecordBytes(SampleFacts()));
    const std::string trialStart = "[{\"trial_type\":\"tangram-selection\",\"x\":";
    WriteAll("lab/deep.json", trialStart + std::string(5000, '[') + std::string(5000, ']') + "}]");
    std::string many = trialStart + "[0";
    for (std::size_t k = 0; k < kMostJsonValues; ++k)
        many += ",0";
    WriteAll("lab/many.json", many + "]}]");
    WriteAll("lab/zeros.json", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
    WriteAll("lab/empty trials.csv", "record,trial_type\n,\n,\n,\n");
    // Judged by its first bytes, though it names the task further on.
    WriteAll("lab/numbers.json", "[0,0,0,\"tangram-selection\"]");
    std::string tangramRows = "record,trial_type\n";
    for (int k = 0; k <= 100000; ++k)
        tangramRows += ",tangram-selection\n";
    WriteAll("lab/many trials.csv", tangramRows);
    // Sparse: no disk is filled.
    WriteAll("lab/huge.json", "");
    fs::resize_file("lab/huge.json", (std::uintmax_t { 128 } << 20) + 1);
    const std::string row = "lab/P01_001.txt," + kSampleRow;

    const ToolRun searched = RunTool({ "lab" });
    EXPECT_EQ(searched.code, 1) << searched.err;
    EXPECT_EQ(searched.out, kHeader + row);
    for (const char* says : { "lab/deep.json: line 1, column ", "nested more than 100 deep; skipped\n",
                              "lab/many.json: line 1, column ", "more than 250000 values in one item",
                              "lab/zeros.json: holds no tangram-selection trial; passed over\n",
                              "lab/empty trials.csv: holds no tangram-selection trial; passed over\n",
                              "lab/numbers.json: holds no tangram-selection trial; passed over\n",
                              "lab/huge.json: holds no tangram-selection trial; passed over\n",
                              "lab/many trials.csv: more than 100000 tangram-selection trials, far more than a study's data; skipped\n" })
        EXPECT_NE(searched.err.find(says), std::string::npos) << says << "\n" << searched.err;

    const ToolRun given = RunTool({ "lab/huge.json", "lab/zeros.json", "lab/P01_001.txt" });
    EXPECT_EQ(given.code, 1);
    EXPECT_EQ(given.out, kHeader + row);
    EXPECT_NE(given.err.find("lab/huge.json: larger than 128 MB"), std::string::npos) << given.err;
    EXPECT_NE(given.err.find("lab/zeros.json: not jsPsych data: item 0 of the array is a number, not a trial; skipped"),
              std::string::npos) << given.err;
}

// A log without its record, or one a later save moved aside, joins no row and is
// named, so that nobody takes it for a session's; a record's own log says nothing.
TEST_F(RecordsTable, LogsWithoutTheirRecordsAreNamedAndNotRead)
{
    WriteAll("lab/P01_001.txt", RecordBytes(SampleFacts()));
    const std::string log = "order,ms,picture,group,selected\r\n1,40,,,\r\n";
    WriteAll("lab/P01_001.presses.csv", PressLogBytes(AgreeingPresses(SampleFacts())));
    WriteAll("lab/P02_001.presses.csv", log);
    WriteAll("lab/P01_002.presses-without-record.csv", log);
    WriteAll("lab/P01_002.presses-without-record-2.csv", log);
    const ToolRun searched = RunTool({ "lab", "-o", "table.csv" });
    EXPECT_EQ(searched.code, 0) << searched.err;
    EXPECT_EQ(std::count(searched.err.begin(), searched.err.end(), '\n'), 3) << searched.err;
    for (const char* says : { "lab/P02_001.presses.csv: a press log without its record beside it; not read\n",
                              "lab/P01_002.presses-without-record.csv: a press log whose record was missing when a later session took its number; not read\n",
                              "lab/P01_002.presses-without-record-2.csv: a press log whose record was missing" })
        EXPECT_NE(Slashed(searched.err).find(says), std::string::npos) << says << "\n" << searched.err;
    EXPECT_EQ(Slashed(searched.err).find("P01_001.presses.csv"), std::string::npos) << searched.err;
}

TEST_F(RecordsTable, ItsOwnTableInASearchedFolderIsNeverRead)
{
    WriteAll("recs/P01_001.txt", RecordBytes(SampleFacts()));
    const std::string table = kHeader + "recs/P01_001.txt," + kSampleRow;
    for (int run = 1; run <= 2; ++run) {
        const ToolRun again = RunTool({ "-r", "recs", "-o", "recs/table.txt" });
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(Slashed(ReadAll("recs/table.txt")), table) << "run " << run;
    }
    // Nothing but the record and the table.
    EXPECT_EQ(std::distance(fs::directory_iterator("recs"), fs::directory_iterator()), 2);
}

#ifndef _WIN32
TEST_F(RecordsTable, ATableThatCannotBeWrittenLeavesTheOldOne)
{
    for (int k = 1; k <= 20; ++k)
        WriteAll("recs/" + ResultFileName("P01", k), RecordBytes(SampleFacts()));
    WriteAll("table.csv", "the table of last week\r\n");
    const ToolRun run = [] {
        const FileSizeLimit full(1000);
        return RunTool({ "recs", "-o", "table.csv" });
    }();

    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("table.csv: cannot write the table: File too large"), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll("table.csv"), "the table of last week\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2) << "a temporary file was left";
}

TEST_F(RecordsTable, NonFilesNamedLikeRecordsInAFolderAreNamed)
{
    const std::string record = RecordBytes(SampleFacts());
    WriteAll("d/P03_001.txt", record);
    ASSERT_EQ(mkfifo("d/P01_001.txt", 0600), 0);
    fs::create_symlink("nowhere", "d/P02_001.txt");
    // A link to a record is read, as when given directly.
    WriteAll("e/P06_001.txt", record);
    fs::create_symlink("../e/P06_001.txt", "d/P04_001.txt");
    fs::create_symlink("P05_001.txt", "d/P05_001.txt");
    const ToolRun run = RunTool({ "d" });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, kHeader + "d/P03_001.txt," + kSampleRow + "d/P04_001.txt," + kSampleRow);
    for (const char* says : { "d/P01_001.txt: neither a file nor a directory; skipped",
                                     "d/P02_001.txt: No such file or directory; skipped",
                                     "d/P05_001.txt: Too many levels of symbolic links; skipped" })
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    // Each is named just as when given directly.
    const ToolRun direct = RunTool({ "d/P01_001.txt", "d/P02_001.txt", "d/P05_001.txt" });
    EXPECT_EQ(direct.err, run.err);
}
#endif

TEST_F(RecordsTable, AFolderWithoutRecordsIsAFault)
{
    fs::create_directories("empty/sub");
    WriteAll("empty/notes.txt", "not a record");
    WriteAll("full/P01_001.txt", RecordBytes(SampleFacts()));
    const ToolRun run = RunTool({ "empty", "full" });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, kHeader + "full/P01_001.txt," + kSampleRow);
    EXPECT_NE(run.err.find("empty: no records (*_NNN.txt) or jsPsych data found"), std::string::npos) << run.err;
    // Searched deeper, the record below counts.
    WriteAll("empty/sub/P02_001.txt", RecordBytes(SampleFacts()));
    EXPECT_EQ(RunTool({ "-r", "empty" }).code, 0);
}

TEST_F(RecordsTable, TheProgramTurnsAFolderOfRecordsIntoOneTable)
{
    constexpr int kRecords = 400;
    for (int k = 1; k <= kRecords; ++k) {
        RecordFacts facts = SampleFacts();
        facts.durationMs = 1000 + k;
        // Every split of the eleven that fits the groups of ten.
        facts.latwe = 1 + (k + 9) % 10;
        facts.srednie = 11 - facts.latwe;
        facts.trudne = 0;
        WriteAll("many/" + ResultFileName("P01", k), RecordBytes(facts));
    }
    const std::string command = std::string("\"") + TANGRAM_RECORDS_EXE + "\" many -o table.csv";
    const auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
#ifndef _WIN32
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    std::cout << "tangram-records: " << kRecords << " records in " << elapsed.count() << " ms\n";
    EXPECT_EQ(status, 0);

    std::istringstream table(Slashed(ReadAll("table.csv")));
    std::vector<std::string> rows;
    for (std::string row; std::getline(table, row, '\n');)
        rows.push_back(row);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecords + 1));
    EXPECT_EQ(rows[0] + "\n", kHeader);
    EXPECT_EQ(rows[123] + "\n", "many/P01_123.txt,2017.06.13,14:25:01.007,P01,Zizizod_udedivav,0.0.3,2017.06.13,0,"
                                "1920,1080,60,LAB-PC-07,001A2B3C4D5E,badanie,1123,3,8,0,2017-06-13 14:25:01.007,,,\r\n");
}

// Study folders and records named in any letters are gathered whole, and the table
// and the messages name them as they are: on Windows whatever the code page.
TEST_F(RecordsTable, NamesInAnyLettersAreGatheredWhole)
{
#ifdef _WIN32
    // Run under the Polish and the Western code page too, which the locale sets.
    if (const char* expected = std::getenv("TANGRAM_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(GetACP()), expected) << "the system did not take the locale asked for";
    }
#endif
    const std::string folder = "Badanie Łódź";
    const std::string record = folder + "/Łukasz_Żółć_001.txt";
    const std::string deep = folder + "/bardzo długa nazwa folderu, ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ 0123456789";
    const std::string step = "/" + deep.substr(folder.size() + 1);
    const std::string deepRecord = deep + step + step + "/Paweł_001.txt";
    const std::string greek = "Ελλάδα/Σοφία_001.txt";
    const std::string damaged = folder + "/Zły_001.txt";
    const std::string absolute = Slashed(Utf8OfPath(fs::absolute(PathOfUtf8(folder))));
    for (const std::string& name : { record, deepRecord, greek })
        WriteAll(PathOfUtf8(name), RecordBytes(SampleFacts()));
    // Past the 260 characters where Windows' old limit lies.
    const std::string full = Utf8OfPath(fs::absolute(PathOfUtf8(deepRecord)));
    ASSERT_GT(std::count_if(full.begin(), full.end(), [](char b) { return (b & 0xC0) != 0x80; }), 260) << full;

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> rows;  // the record column of each row, in order
        std::string output;             // the -o file, or empty for standard output
    };
    const std::vector<Case> cases = {
        { { folder }, { record }, "" },
        { { absolute }, { absolute + "/Łukasz_Żółć_001.txt" }, "" },
        { { record, greek }, { record, greek }, "" },
        { { "-r", folder }, { deepRecord, record }, "" },
        { { folder, "-o", "wyniki_łódź.csv" }, { record }, "wyniki_łódź.csv" },
        { { "-o", folder + "/tabela ąę.csv", "-r", folder }, { deepRecord, record }, folder + "/tabela ąę.csv" },
        { { "-o", "Ελλάδα/πίνακας.csv", "Ελλάδα" }, { greek }, "Ελλάδα/πίνακας.csv" },
    };
    for (const Case& c : cases) {
        const std::string what = c.args.front() + " " + c.args.back();
        const ToolRun run = RunProgram(c.args);
        EXPECT_EQ(run.code, 0) << what << ": " << run.err;
        EXPECT_EQ(run.err, "") << what;
        std::string table = kHeader;
        for (const std::string& row : c.rows)
            table += CsvField(row) + "," + kSampleRow;
        if (c.output.empty()) {
            EXPECT_EQ(run.out, table) << what;
        } else {
            EXPECT_EQ(run.out, "") << what;
            EXPECT_EQ(Slashed(ReadAll(PathOfUtf8(c.output))), table) << what;
            fs::remove(PathOfUtf8(c.output));
        }
    }

    // Messages name a damaged record as it is called, in UTF-8 bytes when they go to a file.
    WriteAll(PathOfUtf8(damaged), "nie ten plik\r\n");
    const ToolRun run = RunProgram({ folder });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, kHeader + record + "," + kSampleRow);
    EXPECT_NE(run.err.find("tangram-records: " + damaged + ": line 1: "), std::string::npos) << run.err;

    // The path library, which cleans up after the test, searches no folder past 260
    // characters on Windows.
    fs::rename(PathOfUtf8(deep), "shorter");
}

// Started from the file manager, with folders or records dropped on it or by a
// double-click in a study folder: the table lands beside what was gathered.
TEST_F(RecordsTable, DroppedFoldersAndRecordsAreGatheredBesideThem)
{
    const std::string record = RecordBytes(SampleFacts());
    const fs::path here = fs::current_path();
    const std::string study = Slashed(Utf8OfPath(here / PathOfUtf8("Badanie Łódź")));
    const std::string other = Slashed(Utf8OfPath(here / PathOfUtf8("Pracownia 2")));
    for (const std::string& name : { study + "/P01_001.txt", study + "/stare/P02_001.txt", other + "/P03_001.txt" })
        WriteAll(PathOfUtf8(name), record);
    WriteAll(PathOfUtf8(study + "/notatki.txt"), "nie rekord");

    struct Case {
        const char* what;
        fs::path workingFolder;
        std::vector<std::string> dropped;
        std::string table;              // where the table must be
        std::vector<std::string> rows;  // the record column of each row
    };
    const std::string table = std::string("/") + kGatheredTableName;
    const Case cases[] = {
        { "a double-click in the study folder", PathOfUtf8(study), {}, study + table,
          { study + "/P01_001.txt", study + "/stare/P02_001.txt" } },
        { "one folder dropped", here, { study }, study + table,
          { study + "/P01_001.txt", study + "/stare/P02_001.txt" } },
        { "two folders dropped", here, { other, study }, Slashed(Utf8OfPath(here)) + table,
          { other + "/P03_001.txt", study + "/P01_001.txt", study + "/stare/P02_001.txt" } },
        { "records dropped", here, { study + "/stare/P02_001.txt", study + "/P01_001.txt" }, study + "/stare" + table,
          { study + "/stare/P02_001.txt", study + "/P01_001.txt" } },
    };
    for (const Case& c : cases) {
        fs::current_path(c.workingFolder);
        // A table of last week's is replaced whole; never read as a record.
        WriteAll(PathOfUtf8(c.table), "last week's\r\n");
        std::ostringstream report;
        EXPECT_EQ(GatherBesideThem(c.dropped, report), 0) << c.what << ": " << report.str();
        fs::current_path(here);
        std::string expected = kHeader;
        for (const std::string& row : c.rows)
            expected += row + "," + kSampleRow;
        EXPECT_EQ(Slashed(ReadAll(PathOfUtf8(c.table))), expected) << c.what;
        const std::string workbook = c.table.substr(0, c.table.size() - 3) + "xlsx";
        EXPECT_EQ(Slashed(report.str()), std::to_string(c.rows.size()) + " records gathered into " + c.table
                                             + "\nand into " + workbook + ", the one to open in a spreadsheet\n")
            << c.what;
        // The workbook's cells are read back by a spreadsheet's own reader (tests/records_tables).
        EXPECT_EQ(ReadAll(PathOfUtf8(workbook)).substr(0, 2), "PK") << c.what;
        fs::remove(PathOfUtf8(c.table));
        fs::remove(PathOfUtf8(workbook));
    }

    // What is left out is named, and the table still holds the rest.
    WriteAll(PathOfUtf8(study + "/P04_001.txt"), "nie ten plik\r\n");
    std::ostringstream report;
    EXPECT_EQ(GatherBesideThem({ study }, report), 1);
    const std::string said = Slashed(report.str());
    EXPECT_NE(said.find("tangram-records: " + study + "/P04_001.txt: line 1: "), std::string::npos) << said;
    EXPECT_NE(said.find("\n2 records gathered into " + study + table + "\nand into " + study
                        + "/tangram-records.xlsx, the one to open in a spreadsheet\n1 left out, as said above.\n"),
              std::string::npos) << said;

    // A folder in the table's place: nothing is written, and it is said.
    fs::create_directory(PathOfUtf8(other + table));
    std::ostringstream refused;
    EXPECT_EQ(GatherBesideThem({ other }, refused), 2);
    const std::string refusal = Slashed(refused.str());
    EXPECT_NE(refusal.find(other + table + ": cannot write the table: "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("\nNo table was written.\n"), std::string::npos) << refusal;
    EXPECT_TRUE(fs::is_directory(PathOfUtf8(other + table)));

    // A folder in the workbook's place: the CSV is still written, and the workbook's fault said.
    fs::remove(PathOfUtf8(other + table));
    const std::string workbook = other + "/tangram-records.xlsx";
    fs::create_directory(PathOfUtf8(workbook));
    std::ostringstream halfway;
    EXPECT_EQ(GatherBesideThem({ other }, halfway), 2);
    const std::string said2 = Slashed(halfway.str());
    EXPECT_NE(said2.find(workbook + ": cannot write the workbook: "), std::string::npos) << said2;
    EXPECT_NE(said2.find("1 record gathered into " + other + table + "\nNo workbook was written.\n"), std::string::npos)
        << said2;
    EXPECT_TRUE(fs::is_regular_file(PathOfUtf8(other + table)));
    EXPECT_TRUE(fs::is_directory(PathOfUtf8(workbook)));
}

// Only a program alone on its console with keys to read was started by the file
// manager; under a prompt, a script or a pipe it must never wait for a key.
TEST(Console, ClosesWithTheProgramOnlyWhenItOwnsItAlone)
{
    struct Case {
        unsigned long processes;
        bool keyboardInput;
        bool closes;
    };
    const Case cases[] = {
        { 1, true, true },    // a double-click, or records dropped on it
        { 2, true, false },   // a Command Prompt shares it
        { 1, false, false },  // input from a file or a pipe
        { 0, false, false },  // no console at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleClosesWithProgram(c.processes, c.keyboardInput), c.closes) << c.processes << c.keyboardInput;
}

TEST_F(RecordsTable, WhatIsReachedTwiceIsReadOnce)
{
    struct Case {
        std::vector<std::string> args;
        std::size_t rows;
        std::string says;  // on standard error
    };
    const std::string record = RecordBytes(SampleFacts());
    WriteAll("d/P01_001.txt", record);
    WriteAll("d/sub/P02_001.txt", record);
    std::vector<Case> cases = {
        { { "d", "d" }, 1, "d: the same folder as d, searched once" },
        { { "d/P01_001.txt", "d" }, 1, "d/P01_001.txt: the same file as d/P01_001.txt, read once" },
        { { "-r", "d", "d/sub" }, 2, "d/sub: the same folder as d/sub, searched once" },
        { { "-r", "d/sub", "d" }, 2, "d/sub: the same folder as d/sub, searched once" },
        { { "d/P01_001.txt", "./d/../d/P01_001.txt" }, 1, "the same file as d/P01_001.txt, read once" },
    };
    if (std::error_code noLinks; fs::create_hard_link("d/P01_001.txt", "e_001.txt", noLinks), !noLinks)
        cases.push_back({ { "d", "e_001.txt" }, 1, "e_001.txt: the same file as d/P01_001.txt, read once" });
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.code, 0) << c.says << ": " << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<std::ptrdiff_t>(c.rows + 1))
            << c.says << ": " << run.out;
        EXPECT_NE(run.err.find("tangram-records: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

#ifndef _WIN32
// A link given as -o keeps being a link: the file it names gets the table. A device or
// an open file reached so (/dev/stdout, /proc/self/fd/N) takes the table as written.
TEST_F(RecordsTable, TheTableGoesWhereALinkPoints)
{
    WriteAll("d/P01_001.txt", RecordBytes(SampleFacts()));
    const std::string table = kHeader + "d/P01_001.txt," + kSampleRow;
    WriteAll("kept/table.csv", "last week's\r\n");
    fs::create_directory("links");
    fs::create_symlink("../kept/table.csv", "links/table.csv");
    fs::create_symlink("links/table.csv", "chain.csv");
    // Only links of its own here, so that a faulty build could never replace the system's.
    fs::create_symlink("/dev/stdout", "to_stdout");
    fs::create_symlink("/proc/self/fd/1", "to_fd1");
    struct Case {
        std::string output;
        std::string redirect;  // of the program's standard output or descriptor 3
        std::string receiver;  // the file that must hold the table
    };
    const Case cases[] = {
        { "links/table.csv", "", "kept/table.csv" },
        { "chain.csv", "", "kept/table.csv" },
        { "to_stdout", "> out.csv", "out.csv" },
        { "to_fd1", "> out.csv", "out.csv" },
        { "/proc/self/fd/3", "3> out.csv", "out.csv" },
    };
    for (const Case& c : cases) {
        fs::remove("out.csv");
        WriteAll(c.receiver, "last week's\r\n");
        const std::string command =
            std::string("\"") + TANGRAM_RECORDS_EXE + "\" d -o " + c.output + " " + c.redirect;
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        EXPECT_EQ(ReadAll(c.receiver), table) << command;
        EXPECT_TRUE(fs::is_symlink(fs::path(c.output).parent_path() == "/proc/self/fd" ? "to_fd1" : c.output))
            << c.output << " was replaced";
    }
    for (const char* link : { "links/table.csv", "chain.csv", "to_stdout", "to_fd1" })
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(std::distance(fs::directory_iterator("kept"), fs::directory_iterator()), 1) << "a file was left";
}
#endif

// A JSON value written back compactly, strings as their bytes, to compare what was read.
std::string Compact(const JsonValue& value)
{
    switch (value.type) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Boolean: return value.boolean ? "true" : "false";
    case JsonValue::Type::Number: return value.text;
    case JsonValue::Type::String: return "<" + value.text + ">";
    case JsonValue::Type::Array:
    case JsonValue::Type::Object: break;
    }
    const bool object = value.type == JsonValue::Type::Object;
    std::string text = object ? "{" : "[";
    for (std::size_t k = 0; k < value.items.size(); ++k)
        text += (k > 0 ? "," : "") + (object ? "<" + value.keys[k] + ">:" : std::string()) + Compact(value.items[k]);
    return text + (object ? "}" : "]");
}

TEST(JsonReader, ReadsJsonAsWritten)
{
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        { " [1, -0.5, 2e3, -0E-2, 10.25e+1, true, false, null, {}, [], \"\"] \r\n",
          "[1,-0.5,2e3,-0E-2,10.25e+1,true,false,null,{},[],<>]" },
        { "{\"a\": {\"b\": [\"c\"]}, \"d\":\t\"e\"}", "{<a>:{<b>:[<c>]},<d>:<e>}" },
        { R"("q\" bs\\ sl\/ \b\f\n\r\t")", "<q\" bs\\ sl/ \b\f\n\r\t>" },
        // Escapes become UTF-8, a surrogate pair one character of four bytes; NUL is a character.
        { R"("\u0141\u00f3d\u017A \ud83d\ude00 \u0000.")", "<\xC5\x81\xC3\xB3" "d\xC5\xBA \xF0\x9F\x98\x80 \0.>"s },
        { "\"\xC5\x81\xC3\xB3" "d\xC5\xBA \xF0\x9F\x98\x80\x7F\"", "<\xC5\x81\xC3\xB3" "d\xC5\xBA \xF0\x9F\x98\x80\x7F>" },
        { std::string(kDeepestJson, '[') + std::string(kDeepestJson, ']'),
          std::string(kDeepestJson, '[') + std::string(kDeepestJson, ']') },
    };
    for (const auto& [text, compact] : cases) {
        const JsonRead read = ReadJsonValue(text);
        ASSERT_TRUE(read.value) << text << ": " << read.fault;
        EXPECT_EQ(Compact(*read.value), compact) << text;
        EXPECT_EQ(read.end, text.size()) << text;
    }
    // A string of megabytes is read whole.
    const JsonRead huge = ReadJsonValue("[\"" + std::string(20 << 20, 'x') + "\"]");
    ASSERT_TRUE(huge.value) << huge.fault;
    EXPECT_EQ(huge.value->items.at(0).text.size(), std::size_t { 20 << 20 });
    // One value of several: it ends where the next starts, a number where its digits do.
    EXPECT_EQ(ReadJsonValue("[1] \n[2]").end, 5u);
    EXPECT_EQ(ReadJsonValue("01").end, 1u);
    EXPECT_EQ(ReadJsonValue("-0 1").end, 3u);
    EXPECT_EQ(ReadJsonValue("12x").end, 2u);
    EXPECT_EQ(ReadJsonValue("[1] \n[2]", 5).end, 8u);
    // Of a name given twice the last counts, as in JavaScript.
    const JsonRead twice = ReadJsonValue(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(twice.value);
    EXPECT_EQ(twice.value->Member("a")->text, "3");
    EXPECT_EQ(twice.value->Member("c"), nullptr);
}

TEST(JsonReader, SaysWhatIsNoJsonAndWhere)
{
    struct Case {
        std::string text;
        std::size_t line, column;
        const char* says;
    };
    const Case cases[] = {
        { "", 1, 1, "unexpected end of input; expected '[', '{', or a literal (cut short?)" },
        { "  \n ", 2, 2, "unexpected end of input" },
        { "[1,", 1, 4, "unexpected end of input" },
        { "[1, 2", 1, 6, "unexpected end of input; expected ']' (cut short?)" },
        { "[1,]", 1, 4, "unexpected ']'" },
        { "[1 2]", 1, 4, "unexpected number literal; expected ']'" },
        { "{\"a\" 1}", 1, 6, "expected ':'" },
        { "{a: 1}", 1, 2, "invalid literal; expected string literal" },
        { "{\"a\": 1,}", 1, 9, "unexpected '}'; expected string literal" },
        { "{\"a\": 1", 1, 8, "unexpected end of input; expected '}' (cut short?)" },
        { "[01]", 1, 3, "unexpected number literal; expected ']'" },
        { "-", 1, 2, "expected digit after '-'" },
        { "1.", 1, 3, "expected digit after '.'" },
        { "1e+", 1, 4, "expected digit after exponent sign" },
        { "+1", 1, 1, "invalid literal" },
        { ".5", 1, 1, "invalid literal" },
        { "NaN", 1, 1, "invalid literal" },
        { "tru", 1, 4, "invalid literal" },
        { "nul", 1, 4, "invalid literal" },
        { "'a'", 1, 1, "invalid literal" },
        { "\"ab", 1, 4, "missing closing quote" },
        { "[\"a\",\n \"b\tc\"]", 2, 4, "control character U+0009 (HT) must be escaped" },
        { "\"a\nb\"", 1, 3, "control character U+000A (LF) must be escaped" },
        { R"("\x")", 1, 3, "forbidden character after backslash" },
        { R"("\u12G4")", 1, 6, "'\\u' must be followed by 4 hex digits" },
        { R"("\u12)", 1, 6, "'\\u' must be followed by 4 hex digits" },
        { R"("\ud83d")", 1, 8, "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF" },
        { R"("\ud83d\u0041")", 1, 13, "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF" },
        { R"("\ud83dx")", 1, 8, "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF" },
        { R"("\ude00\ud83d")", 1, 7, "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF" },
        // Bytes that are no UTF-8 inside a string.
        { "[\"\xC5\x41\"]", 1, 4, "ill-formed UTF-8 byte" },
        { "[\"\xF0\x9F\x98\"]", 1, 4, "ill-formed UTF-8 byte" },
        // Columns count characters, not bytes.
        { "[\"\xC5\x81\xC3\xB3" "d\xC5\xBA\", x]", 1, 10, "invalid literal" },
        { "[\n  1,\n  2,\n  x\n]", 4, 3, "invalid literal" },
        { std::string(kDeepestJson + 1, '['), 1, kDeepestJson + 1, "nested more than 100 deep" },
        { "{\"a\":" + std::string(kDeepestJson, '['), 1, kDeepestJson + 5, "nested more than 100 deep" },
        // A string of megabytes cut short: named without its bytes.
        { "[\"" + std::string(20 << 20, 'x'), 1, (20 << 20) + 3, "missing closing quote (cut short?)" },
    };
    for (const Case& c : cases) {
        const JsonRead read = ReadJsonValue(c.text);
        EXPECT_FALSE(read.value) << c.text;
        EXPECT_NE(read.fault.find(c.says), std::string::npos) << c.text.substr(0, 100) << ": " << read.fault;
        EXPECT_LT(read.fault.size(), 200u) << read.fault.substr(0, 200);
        const TextPlace place = PlaceInText(c.text, read.faultAt);
        EXPECT_EQ(std::make_pair(place.line, place.column), std::make_pair(c.line, c.column)) << c.text << ": " << read.fault;
    }
}

namespace {

// The row the collector makes of a record file of these facts, after its record column:
// a tangram trial's record must give the same.
std::string RowOfRecordFile(const RecordFacts& facts)
{
    const std::string name = "same_as_001.txt";
    WriteAll(name, RecordBytes(facts));
    const ToolRun run = RunTool({ name });
    fs::remove(name);
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out.substr(kHeader.size() + name.size());
}

// The table of rows named file + where, each of a record of these facts.
std::string TableOf(const std::vector<std::pair<std::string, RecordFacts>>& rows)
{
    std::string table = kHeader;
    for (const auto& [name, facts] : rows)
        table += CsvField(name) + RowOfRecordFile(facts);
    return table;
}

} // namespace

// Each data file alone, given by name: the rows of its tangram trials, and what standard
// error says of the trials and parts that made none.
TEST_F(RecordsTable, JsPsychDataGivesARowForEachTangramTrial)
{
    const RecordFacts first = FactsWithDuration(61001);
    const RecordFacts second = FactsWithDuration(61002);
    RecordFacts polish = FactsWithDuration(61003);
    polish.outputPrefix = "\xC5\x81\xC3\xB3" "d\xC5\xBA_Zo\xC5\x9B" "ka_07";  // Łódź_Zośka_07
    polish.username = "\xC5\x81ukasz \xF0\x9F\x98\x80";                          // Łukasz and an emoji
    const std::string whole = RecordBytes(first);
    const std::string cut = whole.substr(0, whole.size() - 5);
    const std::vector<JsTrial> session = Session(TangramTrial(whole));
    const std::vector<JsTrial> other = Session(TangramTrial(RecordBytes(second)));
    // Two sessions in one table, as when tables are joined: trial_index repeats.
    std::vector<JsTrial> joined = session;
    joined.insert(joined.end(), other.begin(), other.end());
    std::vector<JsTrial> withCut = Session(TangramTrial(cut));
    withCut.push_back(Reindexed({ TangramTrial(RecordBytes(second)) }, 4).front());
    const auto line = [](const std::vector<JsTrial>& trials) { return JsPsychJson(trials) + "\n"; };
    // Cut inside its record, whose opening quote the reader names.
    const std::string sessionJson = JsPsychJson(session);
    const std::size_t recordAt = sessionJson.find("\"record\":\"") + 9;
    const std::string cutInRecord = sessionJson.substr(0, recordAt + 200);
    // Where the cut text ends, at which the record's string is found unclosed.
    const std::string recordColumn = std::to_string(PlaceInText(cutInRecord, cutInRecord.size()).column);
    const auto object = [](const JsTrial& trial) {
        const std::string array = JsPsychJson({ trial });
        return array.substr(1, array.size() - 2);
    };
    const std::string jsonLines = line(session) + "\r\n" + line(other);

    struct Case {
        const char* what;
        std::string file;
        std::string bytes;
        std::vector<std::pair<std::string, RecordFacts>> rows;  // after the file's name, and the record's facts
        std::vector<std::string> says;  // on standard error, each after the file's name
        int code;
        std::vector<std::string> options = {};
    };
    const Case cases[] = {
        { "jsPsych's CSV", "results.csv", JsPsychCsv(session), { { "#trial=2", first } }, {}, 0 },
        { "CSV written back by pandas", "results.csv", JsPsychCsv(session, true), { { "#trial=2", first } }, {}, 0 },
        { "jsPsych's JSON", "results.json", JsPsychJson(session), { { "#trial=2", first } }, {}, 0 },
        { "JSON over several lines", "results.json", JsPsychJson(session, true), { { "#trial=2", first } }, {}, 0 },
        { "JSON with a byte-order mark", "results.json", "\xEF\xBB\xBF" + JsPsychJson(session), { { "#trial=2", first } }, {}, 0 },
        { "JSON lines", "jatos_results_20240105120000.txt", jsonLines,
          { { "#line=1&trial=2", first }, { "#line=3&trial=2", second } }, {}, 0 },
        { "JSON lines of one line", "jatos_results_20240105120000.txt", line(session), { { "#line=1&trial=2", first } }, {}, 0 },
        { "JSON lines of single trials", "trials.jsonl", object(session[0]) + "\n" + object(session[2]) + "\n",
          { { "#line=2&trial=2", first } }, {}, 0 },
        { "JSON lines by content", "results.txt", jsonLines, { { "#line=1&trial=2", first }, { "#line=3&trial=2", second } }, {}, 0 },
        // Named by position where trial_index is missing or repeats.
        { "no trial_index", "results.json", JsPsychJson(Reindexed(session, std::nullopt)), { { "#trial=2", first } }, {}, 0 },
        { "trial_index repeats", "results.csv", JsPsychCsv(joined), { { "#trial=2", first }, { "#trial=6", second } }, {}, 0 },
        // The record's text is UTF-8 whatever --encoding says, escaped or not.
        { "Polish letters", "results.csv", JsPsychCsv(Session(TangramTrial(RecordBytes(polish)))),
          { { "#trial=2", polish } }, {}, 0, { "--encoding", "windows-1250" } },
        { "Polish letters escaped", "results.json", JsPsychJson(Session(TangramTrial(RecordBytes(polish), true), true)),
          { { "#trial=2", polish } }, {}, 0, { "--encoding", "windows-1252" } },
        // The participant left: no row, said, and no fault.
        { "left, CSV", "results.csv", JsPsychCsv(Session(LeftTangramTrial(JsLiteral("null")))), {},
          { "#trial=2: the participant left without a record\n" }, 0 },
        { "left, JSON", "results.json", JsPsychJson(Session(LeftTangramTrial(JsLiteral("null")))), {},
          { "#trial=2: the participant left without a record\n" }, 0 },
        { "left, empty record", "results.json", JsPsychJson(Session(LeftTangramTrial(JsText("")))), {},
          { "#trial=2: the participant left without a record\n" }, 0 },
        // Faults of a trial: named, and the other trials still count.
        { "a cut record", "results.csv", JsPsychCsv(withCut), { { "#trial=4", second } },
          { "#trial=2: line 18: the line has no line end (cut short); skipped\n" }, 1 },
        { "a cut record in JSON", "results.json", JsPsychJson(withCut), { { "#trial=4", second } },
          { "#trial=2: line 18: the line has no line end (cut short); skipped\n" }, 1 },
        { "a record that is no text", "results.json",
          JsPsychJson({ { { "trial_type", JsText("tangram-selection") }, { "record", JsLiteral("[1,2]") } } }), {},
          { "#trial=0: the record is an array, not text; skipped" }, 1 },
        { "no record, not left", "results.json", JsPsychJson({ { { "trial_type", JsText("tangram-selection") } } }), {},
          { "#trial=0: no record, and the participant did not leave (left is not true); skipped" }, 1 },
        { "no record, the task could not run", "results.json",
          JsPsychJson({ { { "trial_type", JsText("tangram-selection") }, { "left", JsLiteral("false") },
                          { "error", JsText("Cannot show the picture tangram/tangram05.png: damaged.") } } }), {},
          { "#trial=0: no record: the task could not run: Cannot show the picture tangram/tangram05.png: damaged.; "
            "skipped" }, 1 },
        { "a line of JSON lines cut", "jatos_results_1.txt", line(other) + cutInRecord + "\n" + line(session),
          { { "#line=1&trial=2", second }, { "#line=3&trial=2", first } },
          { "#line=2: column " + recordColumn + ": syntax error while parsing value - invalid string: missing closing quote (cut short?); skipped\n" }, 1 },
        // Faults of the whole file.
        { "malformed JSON", "results.json", "[{\"trial_type\": \"tangram-selection\",\n  \"record\": 'x'}]", {},
          { ": line 2, column 13: syntax error while parsing value - invalid literal; skipped" }, 1 },
        { "JSON cut short", "results.json", cutInRecord, {},
          { ": line 1, column " + recordColumn + ": syntax error while parsing value - invalid string: missing closing quote (cut short?); skipped\n" }, 1 },
        { "CSV cut short", "results.csv", JsPsychCsv(session).substr(0, 600), {},
          { ": line 4: a field's opening quote is never closed (cut short?); skipped" }, 1 },
        { "CSV rows of other lengths", "results.csv", "\"trial_type\",\"record\"\r\n\"a\",\"\",\"\"\r\n", {},
          { ": line 2: 3 fields, where the header row has 2; skipped" }, 1 },
        { "CSV not in UTF-8", "results.csv", "\"trial_type\",\"record\"\r\n\"\xB3\"\r\n", {}, { ": line 2, column 2: not UTF-8 text" }, 1 },
        { "JSON without tangram trials", "results.json", JsPsychJson({ session[0], session[1] }), {},
          { ": JSON or jsPsych data that holds no tangram-selection trial; skipped" }, 1 },
        { "JSON that is no trial", "results.json", "[{\"trial_type\": \"tangram-selection\"}, 7]", {},
          { ": not jsPsych data: item 1 of the array is a number, not a trial; skipped" }, 1 },
        { "the collector's own table", "tangram-records.csv", kHeader + "P01_001.txt," + kSampleRow, {},
          { ": a table with a record column but no trial_type" }, 1 },
    };
    for (const Case& c : cases) {
        WriteAll(c.file, c.bytes);
        std::vector<std::string> args = c.options;
        args.push_back(c.file);
        const ToolRun run = RunTool(args);
        std::vector<std::pair<std::string, RecordFacts>> rows = c.rows;
        for (auto& row : rows)
            row.first = c.file + row.first;
        EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, TableOf(rows)) << c.what << ": " << run.err;
        for (const std::string& says : c.says)
            EXPECT_NE(run.err.find("tangram-records: " + c.file + says), std::string::npos) << c.what << ": " << run.err;
        if (c.says.empty()) {
            EXPECT_EQ(run.err, "") << c.what;
        }
        fs::remove(c.file);
    }
}

// A tangram trial's own columns beside its record: the fields as numbers (as the plugin
// keeps them now) or as text (as it kept them before) give the same row; the offset from
// UTC fills its column where the trial has one; a trial jsPsych simulated is named.
TEST_F(RecordsTable, JsPsychTrialsGiveTheirOffsetAndSayWhenSimulated)
{
    const RecordFacts facts = FactsWithDuration(61001);
    RecordFacts simulatedFacts = facts;
    simulatedFacts.compmac = "simulated";
    const auto with = [](JsTrial trial, const JsTrial& more) {
        for (const auto& [key, value] : more) {
            const auto at = std::find_if(trial.begin(), trial.end(), [&](const auto& kv) { return kv.first == key; });
            if (at == trial.end())
                trial.emplace_back(key, value);
            else
                at->second = value;
        }
        return trial;
    };
    const JsTrial numbers = TangramTrial(RecordBytes(facts));
    const JsTrial texts = with(numbers, { { "latwe", JsText("7") }, { "srednie", JsText("3") }, { "trudne", JsText("1") },
                                          { "duration", JsText("61001") }, { "screen_x", JsText("1920") } });
    const std::string said = ": simulated by jsPsych, no participant's (compmac simulated)\n";
    struct Case {
        const char* what;
        JsTrial trial;
        RecordFacts facts;
        std::string offset;  // the row's utc_offset
        bool simulated;
    };
    const Case cases[] = {
        { "numbers as numbers", numbers, facts, "", false },
        { "numbers as text", texts, facts, "", false },
        { "an offset east", with(numbers, { { "utc_offset", JsLiteral("60") }, { "time_zone", JsText("Europe/Warsaw") } }),
          facts, "60", false },
        { "an offset west", with(texts, { { "utc_offset", JsLiteral("-300") } }), facts, "-300", false },
        { "an offset as text", with(numbers, { { "utc_offset", JsText("330") } }), facts, "330", false },
        { "no offset", with(numbers, { { "utc_offset", JsLiteral("null") } }), facts, "", false },
        { "an offset that is none", with(numbers, { { "utc_offset", JsText("+1:00") } }), facts, "", false },
        { "simulated", with(TangramTrial(RecordBytes(simulatedFacts)), { { "simulated", JsLiteral("true") } }),
          simulatedFacts, "", true },
        { "simulated, said by the record alone", TangramTrial(RecordBytes(simulatedFacts)), simulatedFacts, "", true },
        { "not simulated", with(numbers, { { "simulated", JsLiteral("false") } }), facts, "", false },
    };
    for (const Case& c : cases) {
        std::string row = RowOfRecordFile(c.facts);
        row = row.substr(0, row.size() - 2) + c.offset + "\r\n";
        for (const auto& [file, bytes] : { std::pair { std::string("results.csv"), JsPsychCsv(Session(c.trial)) },
                                           std::pair { std::string("results.json"), JsPsychJson(Session(c.trial)) } }) {
            WriteAll(file, bytes);
            const ToolRun run = RunTool({ file });
            EXPECT_EQ(run.code, 0) << c.what << ", " << file << ": " << run.err;
            EXPECT_EQ(run.out, kHeader + CsvField(file + "#trial=2") + row) << c.what << ", " << file;
            EXPECT_EQ(run.err, c.simulated ? "tangram-records: " + file + "#trial=2" + said : "") << c.what << ", " << file;
            fs::remove(file);
        }
    }
}

// A searched folder gives the tangram trials of the jsPsych data in it, in name order among
// the records, and passes over every other table and JSON file: the collector's own table
// above all, which is never read back.
TEST_F(RecordsTable, ASearchTakesJsPsychDataAndPassesOverOtherTables)
{
    const std::string study = "Badanie \xC5\x81\xC3\xB3" "d\xC5\xBA";  // Badanie Łódź
    const auto session = [](std::int64_t duration) { return Session(TangramTrial(RecordBytes(FactsWithDuration(duration)))); };
    WriteAll(PathOfUtf8(study + "/P01_001.txt"), RecordBytes(SampleFacts()));
    WriteAll(PathOfUtf8(study + "/WYNIKI.CSV"), JsPsychCsv(session(2001)));
    WriteAll(PathOfUtf8(study + "/online/jatos_results_20240105.txt"),
             JsPsychJson(session(2002)) + "\n" + JsPsychJson(session(2003)) + "\n");
    WriteAll(PathOfUtf8(study + "/online/more.jsonl"), JsPsychJson(session(2004)) + "\n");
    WriteAll(PathOfUtf8(study + "/online/sesja \xC5\x82.json"), JsPsychJson(session(2005)));
    // Passed over: other tables, other JSON, another task's jsPsych data, JSON cut short
    // that is not the task's, and names a search does not take.
    WriteAll(PathOfUtf8(study + "/notes.csv"), "a,b\n1,2\n");
    WriteAll(PathOfUtf8(study + "/ankieta.csv"), JsPsychCsv({ Session({})[1] }));
    WriteAll(PathOfUtf8(study + "/config.json"), "{\"lang\": \"pl\"}");
    WriteAll(PathOfUtf8(study + "/other task.json"), JsPsychJson({ Session({})[0], Session({})[1] }));
    WriteAll(PathOfUtf8(study + "/broken.json"), "{\"a\": [1, 2");
    WriteAll(PathOfUtf8(study + "/online/results.json.bak"), JsPsychJson(session(2006)));
    WriteAll(PathOfUtf8(study + "/online/results.txt"), JsPsychJson(session(2007)));
    const std::vector<std::pair<std::string, RecordFacts>> rows = {
        { study + "/P01_001.txt", SampleFacts() },
        { study + "/WYNIKI.CSV#trial=2", FactsWithDuration(2001) },
        { study + "/online/jatos_results_20240105.txt#line=1&trial=2", FactsWithDuration(2002) },
        { study + "/online/jatos_results_20240105.txt#line=2&trial=2", FactsWithDuration(2003) },
        { study + "/online/more.jsonl#line=1&trial=2", FactsWithDuration(2004) },
        { study + "/online/sesja \xC5\x82.json#trial=2", FactsWithDuration(2005) },
    };
    const std::string table = TableOf(rows);
    const std::string output = study + "/" + kGatheredTableName;
    for (int run = 1; run <= 2; ++run) {
        const ToolRun again = RunProgram({ "-r", study, "-o", output });
        EXPECT_EQ(again.code, 0) << "run " << run << ": " << again.err;
        std::string passedOver;
        for (const char* name : { "ankieta.csv", "broken.json", "config.json", "notes.csv", "other task.json" })
            passedOver += "tangram-records: " + study + "/" + name + ": holds no tangram-selection trial; passed over\n";
        EXPECT_EQ(Slashed(again.err), passedOver) << "run " << run;
        EXPECT_EQ(Slashed(ReadAll(PathOfUtf8(output))), table) << "run " << run;
    }
    // Without -r the subfolder's data is not searched.
    const ToolRun flat = RunTool({ study });
    EXPECT_EQ(flat.out, TableOf({ rows[0], rows[1] })) << flat.err;

    // From the file manager, the same rows, named by whole paths.
    std::ostringstream report;
    EXPECT_EQ(GatherBesideThem({ study }, report), 0) << report.str();
    const std::string whole = Slashed(report.str());
    const std::string gathered = Slashed(Utf8OfPath(fs::absolute(PathOfUtf8(output))));
    EXPECT_EQ(whole.substr(whole.find("\n6 ") + 1), "6 records gathered into " + gathered + "\nand into "
                                                       + gathered.substr(0, gathered.size() - 3)
                                                       + "xlsx, the one to open in a spreadsheet\n");
    EXPECT_NE(whole.find("/other task.json: holds no tangram-selection trial; passed over\n"), std::string::npos) << whole;

    // Data of the task that cannot be read is named: cut short, or a line of it.
    const std::string cut = JsPsychJson(session(2008));
    WriteAll(PathOfUtf8(study + "/online/cut.json"), cut.substr(0, cut.size() - 3));
    const std::string line = JsPsychJson(session(2009));
    WriteAll(PathOfUtf8(study + "/online/jatos_results_cut.txt"), line.substr(0, line.find("tangram-selection") + 30) + "\n");
    const ToolRun named = RunTool({ "-r", study });
    EXPECT_EQ(named.code, 1);
    EXPECT_EQ(named.out, table);
    for (const std::string& says : { study + "/online/cut.json: line 1, column ", study + "/online/jatos_results_cut.txt#line=1: column " })
        EXPECT_NE(named.err.find("tangram-records: " + says), std::string::npos) << named.err;
}

// A record a browser or a file manager saved under another name is read by what it
// holds and named by its path; a copy of one read already gives no second row; files
// still being saved, hidden ones and other files are passed over.
TEST_F(RecordsTable, RecordsUnderOtherNamesAreFoundByWhatTheyHold)
{
    const std::string first = RecordBytes(FactsWithDuration(1001));
    WriteAll("d/P01_001.txt", first);
    WriteAll("d/P01_001 (1).txt", RecordBytes(FactsWithDuration(1002)));
    WriteAll("d/P01_001(2).txt", RecordBytes(FactsWithDuration(1003)));
    WriteAll("d/P01_001.txt.txt", RecordBytes(FactsWithDuration(1004)));
    WriteAll("d/sub/P02", RecordBytes(FactsWithDuration(1005)));
    WriteAll("d/P01_001 - Kopia.txt", first);
    const std::string whole = RecordBytes(FactsWithDuration(1006));
    for (const char* passedOver : { "d/.tangram-save-0123456789abcdef.tmp", "d/Unconfirmed 81.crdownload",
                                    "d/P01_003.txt.crswap", "d/P01_003.txt.part", "d/P01_001.txt~" })
        WriteAll(passedOver, whole.substr(0, whole.size() / 2));
    WriteAll("d/notes.txt", "date of the next session: Monday\r\n");
    WriteAll("d/P01_001 (4).txt", "");
    WriteAll("d/tangram01.png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, '\0'));
    const std::string table = TableOf({ { "d/P01_001.txt", FactsWithDuration(1001) },
                                        { "d/P01_001 (1).txt", FactsWithDuration(1002) },
                                        { "d/P01_001(2).txt", FactsWithDuration(1003) },
                                        { "d/P01_001.txt.txt", FactsWithDuration(1004) },
                                        { "d/sub/P02", FactsWithDuration(1005) } });

    const ToolRun run = RunTool({ "-r", "d" });
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Slashed(run.out), table);
    EXPECT_EQ(Slashed(run.err), "tangram-records: d/P01_001 - Kopia.txt: the same record as d/P01_001.txt, read once\n");

    // A cut copy was meant to be a record: it is named, with the line at fault.
    WriteAll("d/P01_001 (3).txt", first.substr(0, first.size() / 2));
    const ToolRun cut = RunTool({ "-r", "d" });
    EXPECT_EQ(cut.code, 1);
    EXPECT_EQ(Slashed(cut.out), table);
    EXPECT_NE(Slashed(cut.err).find("tangram-records: d/P01_001 (3).txt: line "), std::string::npos) << cut.err;
}

// The same session saved twice (as CSV and as JSON, or the same file reached twice) gives
// one row, and standard error says which was read once.
TEST_F(RecordsTable, ASessionSavedTwiceGivesOneRow)
{
    const std::vector<JsTrial> session = Session(TangramTrial(RecordBytes(SampleFacts())));
    WriteAll("online/results.csv", JsPsychCsv(session));
    WriteAll("online/results.json", JsPsychJson(session));
    const ToolRun run = RunTool({ "online", "online/results.csv" });
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kHeader + "online/results.csv#trial=2," + kSampleRow);
    for (const char* says : { "tangram-records: online/results.json#trial=2: the same record as online/results.csv#trial=2, read once\n",
                              "tangram-records: online/results.csv: the same file as online/results.csv, read once\n" })
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    // Never written over: the table would take the place of data it reads.
    const ToolRun over = RunTool({ "online", "-o", "online/results.json" });
    EXPECT_EQ(over.code, 2);
    EXPECT_NE(over.err.find("online/results.json: will not write the table over online/results.json, which it reads"),
              std::string::npos) << over.err;
    EXPECT_EQ(ReadAll("online/results.json"), JsPsychJson(session));
}

namespace {

// The table's rows as name -> column -> value.
std::map<std::string, std::map<std::string, std::string>> TableRows(const std::string& table)
{
    const Outcome<CsvRows> csv = ReadCsv(table);
    EXPECT_TRUE(csv.ok()) << csv.reason;
    std::map<std::string, std::map<std::string, std::string>> rows;
    if (!csv.ok())
        return rows;
    const std::vector<std::string>& header = csv.value.rows.front();
    for (std::size_t r = 1; r < csv.value.rows.size(); ++r) {
        for (std::size_t k = 0; k < header.size(); ++k)
            rows[csv.value.rows[r].front()][header[k]] = csv.value.rows[r][k];
    }
    return rows;
}

// The long table's rows of one session, without the record column.
std::vector<std::string> PressesOf(const std::string& table, const std::string& record)
{
    std::vector<std::string> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(record + ",", 0) == 0)
            rows.push_back(line.substr(record.size() + 1));
    }
    return rows;
}

} // namespace

// The same presses on the desktop (its press log) and in jsPsych (the trial's data) give
// the same selected and presses, and the same rows in the long table; a record without
// its log gives empty ones, and a damaged log is named without losing its record.
TEST_F(RecordsTable, TheSelectionComesFromTheLogOrTheTrialsData)
{
    // Presses, and the order of the eleven they leave: 30 and 2 deselected on the way.
    const int presses[] = { 3, 1, 2, 30, 4, 5, 6, 7, 11, 12, 13, 30, 21, 2, 2 };
    constexpr std::int64_t kBoardShown = 377;
    const RecordFacts facts = FactsWithDuration(61001);
    const std::string record = RecordBytes(facts);
    std::vector<PressRow> rows;
    std::vector<bool> selection(31);
    std::string dataPresses = "[";
    for (std::size_t i = 0; i < std::size(presses); ++i) {
        const int n = presses[i];
        selection[n] = !selection[n];
        const std::int64_t ms = kBoardShown + 1000 + 731 * static_cast<std::int64_t>(i);
        rows.push_back({ ms, n, selection[n] });
        dataPresses += std::string(i ? "," : "") + "{\"picture\":" + std::to_string(n) + ",\"selected\":"
                       + (selection[n] ? "true" : "false") + ",\"time\":" + std::to_string(ms - kBoardShown) + "}";
    }
    rows.push_back({ facts.durationMs, 0, false });
    WriteAll("lab/P01_001.txt", record);
    WriteAll("lab/P01_001.presses.csv", PressLogBytes(rows));
    WriteAll("lab/P02_001.txt", record);  // saved before there were logs
    WriteAll("lab/P03_001.txt", record);
    WriteAll("lab/P03_001.presses.csv", "order,ms,picture,group,selected\r\n1,40,3,latwe,1\r\n");
    JsTrial trial = TangramTrial(record);
    for (auto& [key, value] : trial) {
        if (key == "selected")
            value = JsLiteral("[3,1,4,5,6,7,11,12,13,21,2]");
        else if (key == "presses")
            value = JsLiteral(dataPresses + "]");
        else if (key == "board_shown")
            value = JsLiteral(std::to_string(kBoardShown));
    }
    WriteAll("online/results.csv", JsPsychCsv(Session(trial)));
    WriteAll("online/results.json", JsPsychJson(Session(trial)));

    const std::string expectedSelected = "3 1 4 5 6 7 11 12 13 21 2";
    for (const char* data : { "online/results.csv", "online/results.json" }) {
        const std::string trialName = std::string(data) + "#trial=2";
        const ToolRun run = RunTool({ "lab", data, "--presses", "presses.csv" });
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(Slashed(run.err), "tangram-records: lab/P03_001.presses.csv: line 2: no confirm press's row at the end "
                           "(cut short?); lab/P03_001.txt has no selected or presses\n");
        const auto table = TableRows(Slashed(run.out));
        ASSERT_EQ(table.size(), 4u) << run.out;
        for (const std::string& name : { std::string("lab/P01_001.txt"), trialName }) {
            EXPECT_EQ(table.at(name).at("selected"), expectedSelected) << name;
            EXPECT_EQ(table.at(name).at("presses"), std::to_string(std::size(presses))) << name;
        }
        for (const char* without : { "lab/P02_001.txt", "lab/P03_001.txt" }) {
            EXPECT_EQ(table.at(without).at("selected"), "") << without;
            EXPECT_EQ(table.at(without).at("presses"), "") << without;
        }
        const std::string long_ = Slashed(ReadAll("presses.csv"));
        EXPECT_EQ(long_.rfind("record,order,ms,picture,group,selected\r\nlab/P01_001.txt,1,1377,3,latwe,1\r\n", 0), 0u)
            << long_;
        const std::vector<std::string> desktop = PressesOf(long_, "lab/P01_001.txt");
        ASSERT_EQ(desktop.size(), std::size(presses) + 1);
        EXPECT_EQ(desktop[3], "4,3570,30,trudne,1\r");
        EXPECT_EQ(desktop[11], "12,9418,30,trudne,0\r");
        EXPECT_EQ(desktop.back(), "16,61001,,,\r");
        EXPECT_EQ(PressesOf(long_, trialName), desktop) << data;
        EXPECT_EQ(PressesOf(long_, "lab/P02_001.txt"), std::vector<std::string>());
    }

    // The long table goes over no record and no file it reads, nor over the table.
    for (const std::vector<std::string>& args : { std::vector<std::string> { "lab", "--presses", "lab/P01_001.txt" },
                                                   std::vector<std::string> { "online", "--presses", "online/results.csv" },
                                                   std::vector<std::string> { "lab", "-o", "t.csv", "--presses", "t.csv" } }) {
        const ToolRun refused = RunTool(args);
        EXPECT_EQ(refused.code, 2) << args.back();
        EXPECT_EQ(refused.out, "") << args.back();
    }
    EXPECT_EQ(ReadAll("lab/P01_001.txt"), record);
    EXPECT_FALSE(fs::exists("t.csv"));

    // A copy of a record is told by the record alone, though no log lies beside it.
    WriteAll("lab/P01_001 (1).txt", record);
    const ToolRun copied = RunTool({ "lab" });
    EXPECT_NE(Slashed(copied.err).find("lab/P01_001 (1).txt: the same record as lab/P01_001.txt, read once"),
              std::string::npos) << copied.err;
    const auto table = TableRows(Slashed(copied.out));
    EXPECT_EQ(table.size(), 3u) << copied.out;
    EXPECT_EQ(table.at("lab/P01_001.txt").at("selected"), expectedSelected);
}

// A log or a trial's data that contradicts its record (another session's log, data put
// together by hand) is named, and the row keeps its record with selected and presses
// empty; one that agrees gives them.
TEST_F(RecordsTable, PressesThatContradictTheRecordAreNamedAndLeftEmpty)
{
    const RecordFacts facts = SampleFacts();  // 52318 ms, 7/3/1
    const std::vector<PressRow> agreeing = AgreeingPresses(facts);
    const auto changed = [&](const std::function<void(std::vector<PressRow>&)>& change) {
        std::vector<PressRow> rows = agreeing;
        change(rows);
        return rows;
    };
    struct Case {
        const char* what;
        std::vector<PressRow> rows;
        std::string says;  // empty where the log agrees
    };
    const Case cases[] = {
        { "agrees", agreeing, "" },
        { "two presses, confirmed late", { { 100, 1, true }, { 200, 2, true }, { 99999, 0, false } },
          "the confirm press is at 99999 ms, where the record's duration is 52318" },
        { "confirmed a millisecond late", changed([](auto& rows) { ++rows.back().ms; }),
          "the confirm press is at 52319 ms, where the record's duration is 52318" },
        { "1 easy and 10 hard", changed([](auto& rows) {
              for (int k = 1; k < 11; ++k)
                  rows[k].picture = 20 + k;
          }),
          "the pictures selected at the end are 1/0/10 of latwe, srednie, trudne, where the record has 7/3/1" },
        { "no presses at all", { { 52318, 0, false } },
          "the pictures selected at the end are 0/0/0 of latwe, srednie, trudne, where the record has 7/3/1" },
    };
    WriteAll("lab/P00_001.txt", RecordBytes(facts));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const std::string stem = "lab/P0" + std::to_string(k + 1) + "_001";
        WriteAll(stem + ".txt", RecordBytes(facts));
        WriteAll(stem + ".presses.csv", PressLogBytes(cases[k].rows));
    }
    const ToolRun run = RunTool({ "lab", "--presses", "presses.csv" });
    EXPECT_EQ(run.code, 0) << run.err;
    const auto table = TableRows(run.out);
    ASSERT_EQ(table.size(), std::size(cases) + 1) << run.out;
    const std::string long_ = Slashed(ReadAll("presses.csv"));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::string stem = "lab/P0" + std::to_string(k + 1) + "_001";
        const auto& row = table.at(stem + ".txt");
        EXPECT_EQ(row.at("duration"), "52318") << c.what;
        EXPECT_EQ(row.at("selected"), c.says.empty() ? "1 2 3 4 5 6 7 11 12 13 21" : "") << c.what;
        EXPECT_EQ(row.at("presses"), c.says.empty() ? "11" : "") << c.what;
        EXPECT_EQ(PressesOf(long_, stem + ".txt").size(), c.says.empty() ? 12u : 0u) << c.what;
        const std::string message = "tangram-records: " + stem + ".presses.csv: " + c.says + "; " + stem
                                    + ".txt has no selected or presses\n";
        EXPECT_EQ(run.err.find(message) != std::string::npos, !c.says.empty()) << c.what << "\n" << run.err;
    }
    EXPECT_EQ(run.err.find("P01_001"), std::string::npos) << run.err;

    // A trial whose presses and selected disagree.
    const std::string agreeingPresses = "[{\"picture\":1,\"selected\":true,\"time\":5},{\"picture\":2,\"selected\":true,\"time\":9},"
                                        "{\"picture\":3,\"selected\":true},{\"picture\":4,\"selected\":true},{\"picture\":5,\"selected\":true},"
                                        "{\"picture\":6,\"selected\":true},{\"picture\":7,\"selected\":true},{\"picture\":11,\"selected\":true},"
                                        "{\"picture\":12,\"selected\":true},{\"picture\":13,\"selected\":true},{\"picture\":21,\"selected\":true}]";
    const std::string eleven = "[1,2,3,4,5,6,7,11,12,13,21]";
    struct TrialCase {
        const char* what;
        std::string selected, presses;
        std::string says;
    };
    const TrialCase trials[] = {
        { "agrees", eleven, agreeingPresses, "" },
        { "one press for eleven", eleven, "[{\"picture\":1,\"selected\":true,\"time\":5}]", "the presses leave 1 selected, where selected is 1 2 3 4 5 6 7 11 12 13 21" },
        { "another order", "[2,1,3,4,5,6,7,11,12,13,21]", agreeingPresses, "the presses leave 1 2 3 4 5 6 7 11 12 13 21 selected, where selected is 2 1 3" },
        { "a press that turns nothing over", eleven, "[{\"picture\":1,\"selected\":false}]", "press 1 does not turn picture 1's frame over" },
        { "counts not the record's", "[1]", "[{\"picture\":1,\"selected\":true}]", "are 1/0/0 of latwe, srednie, trudne, where the record has 7/3/1" },
    };
    for (std::size_t k = 0; k < std::size(trials); ++k) {
        JsTrial trial = TangramTrial(RecordBytes(FactsWithDuration(52318)));
        for (auto& [key, value] : trial) {
            if (key == "selected")
                value = JsLiteral(trials[k].selected);
            else if (key == "presses")
                value = JsLiteral(trials[k].presses);
        }
        // The record's duration differs a little, so that no two trials are one session.
        for (auto& [key, value] : trial) {
            if (key == "record")
                value = JsText(RecordBytes(FactsWithDuration(52318)));
        }
        WriteAll("online/s" + std::to_string(k) + ".json", JsPsychJson(Session(trial)));
        const ToolRun one = RunTool({ "online/s" + std::to_string(k) + ".json" });
        EXPECT_EQ(one.code, 0) << one.err;
        const auto rows = TableRows(one.out);
        ASSERT_EQ(rows.size(), 1u) << one.out;
        const auto& row = rows.begin()->second;
        EXPECT_EQ(row.at("selected").empty(), !trials[k].says.empty()) << trials[k].what;
        EXPECT_EQ(row.at("presses").empty(), !trials[k].says.empty()) << trials[k].what;
        if (!trials[k].says.empty()) {
            EXPECT_NE(one.err.find("#trial=2: its presses and selected disagree: "), std::string::npos) << one.err;
            EXPECT_NE(one.err.find(trials[k].says), std::string::npos) << trials[k].what << "\n" << one.err;
        } else {
            EXPECT_EQ(one.err, "");
        }
    }
}

// Copies under names like a record's, as file managers, cloud drives and the task
// itself (a code ending in _001) make them, give one row: the record under its own
// name, whichever comes first, with its log; each copy is named as its copy.
TEST_F(RecordsTable, CopiesUnderRecordsNamesGiveOneRow)
{
    const std::string record = RecordBytes(SampleFacts());
    const std::vector<std::string> copies = { "d3/Copy of P01_001.txt", "d3/Copy (2) of P01_001.txt", "d3/P01_001_001.txt",
                                              "d3/P01_001 - Kopia.txt", "d3/P01_001 - Copy.txt", "d3/P01_001 (1).txt",
                                              "d3/P01_001.txt.txt", "d3/sub/P01_001_002.txt" };
    for (const std::string& copy : copies)
        WriteAll(copy, record);
    WriteAll("d3/P01_001.txt", record);
    WriteAll("d3/P01_001.presses.csv", PressLogBytes(AgreeingPresses(SampleFacts())));
    // Not copies: a session of the code P01_001, and the same bytes under another
    // code's name, which is no copy's name.
    RecordFacts ownCode = SampleFacts();
    ownCode.outputPrefix = "P01_001";
    WriteAll("d3/P01_001_002.txt", RecordBytes(ownCode));
    WriteAll("d3/P02_001.txt", record);

    const ToolRun run = RunTool({ "-r", "d3" });
    EXPECT_EQ(run.code, 0) << run.err;
    const auto rows = TableRows(run.out);
    EXPECT_EQ(rows.size(), 3u) << run.out;
    EXPECT_EQ(rows.at("d3/P01_001.txt").at("selected"), "1 2 3 4 5 6 7 11 12 13 21");
    EXPECT_EQ(rows.at("d3/P01_001_002.txt").at("file"), "P01_001");
    EXPECT_EQ(rows.count("d3/P02_001.txt"), 1u);
    for (const std::string& copy : copies) {
        EXPECT_NE(run.err.find("tangram-records: " + copy + ": the same record as d3/P01_001.txt, read once\n"),
                  std::string::npos) << copy << "\n" << run.err;
    }
    EXPECT_EQ(run.err.find("the same record as d3/Copy"), std::string::npos) << run.err;
    // Given one by one, in any order, the same.
    const ToolRun given = RunTool({ "d3/Copy of P01_001.txt", "d3/P01_001_001.txt", "d3/P01_001.txt" });
    EXPECT_EQ(TableRows(given.out).size(), 1u) << given.out;
    EXPECT_EQ(TableRows(given.out).count("d3/P01_001.txt"), 1u) << given.out;
}

// Two presses in one millisecond (a quick double press, or two pictures pressed at
// once on a touch screen) leave a log the collector reads whole, as the task writes it.
TEST_F(RecordsTable, PressesInTheSameMillisecondAreRead)
{
    const RecordFacts facts = SampleFacts();
    struct Case {
        const char* what;
        std::vector<PressRow> before;  // presses ahead of the agreeing ones
    };
    const Case cases[] = {
        { "a double press on one picture", { { 700, 30, true }, { 700, 30, false } } },
        { "two pictures at once", { { 700, 30, true }, { 700, 29, true }, { 800, 30, false }, { 800, 29, false } } },
        { "a double press at the clock's start", { { 0, 4, true }, { 0, 4, false } } },
    };
    for (const Case& c : cases) {
        std::vector<PressRow> rows = c.before;
        for (const PressRow& row : AgreeingPresses(facts))
            rows.push_back(row);
        // And the confirm press in the millisecond of the last press on a picture.
        rows[rows.size() - 2].ms = facts.durationMs;
        WriteAll("lab/P01_001.txt", RecordBytes(facts));
        WriteAll("lab/P01_001.presses.csv", PressLogBytes(rows));
        const ToolRun run = RunTool({ "lab" });
        EXPECT_EQ(run.code, 0) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        const auto table = TableRows(run.out);
        ASSERT_EQ(table.size(), 1u) << run.out;
        EXPECT_EQ(table.at("lab/P01_001.txt").at("selected"), "1 2 3 4 5 6 7 11 12 13 21") << c.what;
        EXPECT_EQ(table.at("lab/P01_001.txt").at("presses"), std::to_string(rows.size() - 1)) << c.what;
    }
}

// A byte-order mark: written before the header only when asked for, and passed over at
// the start of jsPsych data, as editors and some exports leave it.
TEST_F(RecordsTable, ByteOrderMarksWrittenWhenAskedAndPassedOverInData)
{
    const std::string mark = "\xEF\xBB\xBF";
    WriteAll("P01_001.txt", RecordBytes(SampleFacts()));
    const std::string row = "P01_001.txt," + kSampleRow;
    EXPECT_EQ(RunTool({ "P01_001.txt" }).out, kHeader + row);
    EXPECT_EQ(RunTool({ "P01_001.txt", "--bom" }).out, mark + kHeader + row);
    RunTool({ "P01_001.txt", "--bom", "-o", "table.csv" });
    EXPECT_EQ(ReadAll("table.csv"), mark + kHeader + row);

    const std::vector<JsTrial> session = Session(TangramTrial(RecordBytes(SampleFacts())));
    for (const auto& [name, data] : { std::pair<std::string, std::string>("marked.json", JsPsychJson(session)),
                                      std::pair<std::string, std::string>("marked.csv", JsPsychCsv(session)),
                                      std::pair<std::string, std::string>("marked.jsonl", JsPsychJson(session) + "\n") }) {
        WriteAll("online/" + name, mark + data);
        const ToolRun run = RunTool({ "online/" + name });
        EXPECT_EQ(run.code, 0) << name << ": " << run.err;
        EXPECT_EQ(TableRows(run.out).size(), 1u) << name << ": " << run.err;
        fs::remove("online/" + name);
    }
}
