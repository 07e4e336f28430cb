// Reading records back and turning them into the CSV table.
#include "console.h"
#include "file_names.h"
#include "records_table.h"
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
                            "screen_fr,compname,compmac,username,duration,latwe,srednie,trudne,started\r\n";

// The row SampleFacts gives, after the record column.
const std::string kSampleRow =
    "2017.06.13,14:25:01.007,P01,Zizizod_udedivav,0.0.3,2017.06.13,0,1920,1080,60,LAB-PC-07,001A2B3C4D5E,badanie,52318,7,3,1,"
    "2017-06-13 14:25:01.007\r\n";

std::string RecordBytes(const RecordFacts& facts)
{
    return RecordFileBytes(ResultRecordLines(facts));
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
        EXPECT_EQ(run.out.substr(run.out.size() - c.started.size() - 3), "," + c.started + "\r\n") << run.out;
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
        // Many readers take a NUL for the end of the text: written as the record writes control characters.
        { std::string("a\0b", 3), "a?b" },
        { std::string("\0,\0", 3), "\"?,?\"" },
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(CsvField(text), field) << text;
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
                             "2017-06-13 14:25:01.007\r\n");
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
        facts.latwe = k % 12;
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
                                "1920,1080,60,LAB-PC-07,001A2B3C4D5E,badanie,1123,3,8,0,2017-06-13 14:25:01.007\r\n");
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
        EXPECT_EQ(Slashed(report.str()), std::to_string(c.rows.size()) + " records gathered into " + c.table + "\n")
            << c.what;
        fs::remove(PathOfUtf8(c.table));
    }

    // What is left out is named, and the table still holds the rest.
    WriteAll(PathOfUtf8(study + "/P04_001.txt"), "nie ten plik\r\n");
    std::ostringstream report;
    EXPECT_EQ(GatherBesideThem({ study }, report), 1);
    const std::string said = Slashed(report.str());
    EXPECT_NE(said.find("tangram-records: " + study + "/P04_001.txt: line 1: "), std::string::npos) << said;
    EXPECT_NE(said.find("\n2 records gathered into " + study + table + "\n1 left out, as said above.\n"),
              std::string::npos) << said;

    // A folder in the table's place: nothing is written, and it is said.
    fs::create_directory(PathOfUtf8(other + table));
    std::ostringstream refused;
    EXPECT_EQ(GatherBesideThem({ other }, refused), 2);
    const std::string refusal = Slashed(refused.str());
    EXPECT_NE(refusal.find(other + table + ": cannot write the table: "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("\nNo table was written.\n"), std::string::npos) << refusal;
    EXPECT_TRUE(fs::is_directory(PathOfUtf8(other + table)));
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
