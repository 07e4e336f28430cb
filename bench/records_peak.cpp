// What gathering costs at most: runs tangram-records on inputs made to cost it
// memory, each in a process of its own, and prints the exit code, the time, the
// largest input and the process's peak resident memory. Run by bench/records.sh.
#include "press_log.h"
#include "result_record.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The counts 7, 3 and 1 go with the eleven pictures Session logs, so change both together. The
// prefix and duration vary with n, which keeps the records distinct.
RecordFacts Facts(int n)
{
    RecordFacts facts;
    facts.startTime = { 2017, 6, 13, 14, 25, 1, 7 };
    facts.outputPrefix = "P" + std::to_string(n);
    facts.screenWidth = 1920;
    facts.screenHeight = 1080;
    facts.refreshRate = 60;
    facts.compname = "LAB";
    facts.compmac = "001A2B3C4D5E";
    facts.username = "badanie";
    facts.durationMs = 52318 + n;
    facts.latwe = 7;
    facts.srednie = 3;
    facts.trudne = 1;
    return facts;
}

void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is written out before
    // Write returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A record with its log, as the task leaves them; wrongTime ends the log elsewhere.
void Session(const fs::path& folder, int n, bool wrongTime = false)
{
    const RecordFacts facts = Facts(n);
    char name[32];
    std::snprintf(name, sizeof name, "P%d_001.txt", n);
    Write(folder / name, RecordFileBytes(ResultRecordLines(facts)));
    std::vector<PressRow> rows;
    for (int picture : { 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21 })
        rows.push_back({ 1000 + 400 * static_cast<std::int64_t>(rows.size()), picture, true });
    // The closing row falls at the record's own duration unless wrongTime is set. For n = 2 the
    // record says 52320 ms, and the log then ends at 100001.
    rows.push_back({ facts.durationMs + (wrongTime ? 47681 : 0), 0, false });
    Write(folder / PressLogFileName(name), PressLogBytes(rows));
}

void Repeated(const fs::path& path, const std::string& head, const std::string& unit, std::size_t megabytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string block;
    // The block is made of whole units, so no unit is cut where two blocks meet. It can pass 1 MiB
    // by less than one unit: the 19-byte tangram row gives 1048591 bytes.
    while (block.size() < (1 << 20))
        block += unit;
    for (std::size_t k = 0; k < megabytes; ++k)
        out << block;
}

// The arguments go to the collector as they stand, relative to the work folder. The largest path
// is used just for the size column and does not affect the run.
struct Case {
    std::string name;
    std::vector<std::string> args;
    fs::path largest;
};

// Runs the collector once in a forked child and prints its row. wait4 reports the usage of that
// one child, so a case's peak is not mixed with those of earlier cases.
void Run(const std::string& collector, const Case& c, const fs::path& work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // The child leaves through execv or _exit, neither of which flushes stdio, so table lines
    // still buffered at the fork are not printed twice.
    if (child == 0) {
        const int out = ::open("/dev/null", O_WRONLY);
        // Each case truncates this file, so after the whole table it holds the last case's
        // messages.
        const int err = ::open((work / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // execv wants pointers to non-const char. They point into collector and c.args, which must
        // stay unchanged until the call.
        std::vector<char*> argv = { const_cast<char*>(collector.c_str()) };
        for (const std::string& arg : c.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::chdir(work.c_str());
        ::execv(collector.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    // A size that cannot be read sets error, and the column then shows 0.0.
    const double inputMb = double(fs::file_size(work / c.largest, error)) / (1 << 20);
    // A negative exit code is the signal that ended the process, such as -9 for SIGKILL; 127 is
    // also what the child returns when execv fails. ru_maxrss is in KiB on Linux, hence the
    // division.
    std::printf("%-44s %5d %9.0f %10.1f %9.1f\n", c.name.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
                ms, error ? 0.0 : inputMb, double(usage.ru_maxrss) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: records_peak TANGRAM-RECORDS WORK-FOLDER\n");
        return 2;
    }
    // Both paths are made absolute because the child changes to the work folder before execv,
    // where a relative path would no longer lead to the program.
    const std::string collector = fs::absolute(argv[1]).string();
    const fs::path work = fs::absolute(argv[2]);
    // Everything already in the work folder is deleted, so it must be a folder kept for this
    // purpose.
    fs::remove_all(work);
    // Each of these folders gets a real record and log beside its big input, so a searched folder
    // holds both kinds of file.
    for (const char* folder : { "csv10", "csv60", "csv127", "zeros", "deep" })
        Session(work / folder, 1);
    Repeated(work / "csv10/other.csv", "record,trial_type\n", ",\n", 10);
    Repeated(work / "csv60/other.csv", "record,trial_type\n", ",\n", 60);
    Repeated(work / "csv127/other.csv", "record,trial_type\n", ",\n", 127);
    Repeated(work / "zeros/numbers.json", "[0", ",0", 127);
    Repeated(work / "trials/tangram.csv", "record,trial_type\n", ",tangram-selection\n", 60);
    // 100 blocks of 1 MiB make 104857600 opening brackets, each one level deeper than the last.
    Repeated(work / "deep/deep.json", "[{\"trial_type\":\"tangram-selection\",\"x\":", "[", 100);
    // Even numbers get the wrong closing time, so 5000 of the 10000 sessions have a log at odds
    // with their record.
    for (int n = 1; n <= 10000; ++n)
        Session(work / "many", n, n % 2 == 0);

    std::printf("%-44s %5s %9s %10s %9s\n", "case", "exit", "ms", "input MB", "peak MB");
    // A "searched" case passes the folder and a "given" case the file itself, so the same input
    // can be compared both ways.
    const Case cases[] = {
        { "a record alone", { "csv10/P1_001.txt" }, "csv10/P1_001.txt" },
        { "10 MB CSV of empty trials, searched", { "csv10" }, "csv10/other.csv" },
        { "10 MB CSV of empty trials, given", { "csv10/other.csv" }, "csv10/other.csv" },
        { "60 MB CSV of empty trials, searched", { "csv60" }, "csv60/other.csv" },
        { "127 MB CSV of empty trials, searched", { "csv127" }, "csv127/other.csv" },
        { "127 MB CSV of empty trials, given", { "csv127/other.csv" }, "csv127/other.csv" },
        { "60 MB CSV of empty tangram trials, given", { "trials/tangram.csv" }, "trials/tangram.csv" },
        { "127 MB JSON array of zeros, searched", { "zeros" }, "zeros/numbers.json" },
        { "127 MB JSON array of zeros, given", { "zeros/numbers.json" }, "zeros/numbers.json" },
        { "100 MB JSON nested deep, searched", { "deep" }, "deep/deep.json" },
        { "10,000 records and logs, half at odds", { "many", "--presses", "presses.csv" }, "many/P1_001.txt" },
    };
    for (const Case& c : cases)
        Run(collector, c, work);
    // The collector's exit codes appear in the table and do not change this program's own.
    return 0;
}
