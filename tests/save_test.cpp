// The save: records and their logs on disk, whole or absent, never replacing a file.
#include "general.h"
#include "new_file.h"
#include "press_log.h"
#include "result_record.h"
#include "start_rules.h"
#include "study_folder.h"
#include "termination.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// The start-up box's text for prefix, or empty when records can be saved under it.
std::string StartUpMessage(const std::string& prefix)
{
    const Outcome<> named = CheckOutputPrefix(prefix);
    return named.ok() ? std::string() : OutputPrefixMessage(prefix, named.reason);
}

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
        { "a log left without its record", { "P01_001.txt", "P01_002.presses.csv", "P01_003.txt" }, "P01_002.txt" },
        { "a lone log first", { "P01_001.presses.csv" }, "P01_001.txt" },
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
                           "log\r\n", SetAsideLogFileName };
    const NewFile result = WriteFirstFreeFile(
        [&](std::int64_t k) {
            asked();
            return ResultFileName("P01", k);
        },
        3, "mine\r\n", log);
    ASSERT_EQ(result.status, NewFileStatus::Written) << result.reason;
    EXPECT_EQ(ReadAll("P01_002.presses.csv"), "log\r\n");
    // The record's first name, taken, then the next record's name and its log's.
    EXPECT_EQ(endingWaits, std::vector<bool>({ true, true, true }));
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

// The record's name alone gives the number. A log left without its record under that
// number is never replaced, removed or paired with the new record: it goes aside first.
TEST_F(SaveRecord, TheRecordsNameAloneGivesTheNumberAndALoneLogGoesAside)
{
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Files before;
        std::string saved, setAside;
        Files after;  // besides before's files that stay, and the new pair
    };
    const std::string aside = "P01_001.presses-without-record.csv";
    const Case cases[] = {
        { "nothing yet", {}, "P01_001.txt", "", {} },
        { "a record with its log", { { "P01_001.txt", "r1" }, { "P01_001.presses.csv", "l1" } }, "P01_002.txt", "", {} },
        { "a record deleted, its log left", { { "P01_001.presses.csv", "old" } }, "P01_001.txt", aside,
          { { aside, "old" } } },
        { "a log left after the last record", { { "P01_001.txt", "r1" }, { "P01_002.presses.csv", "old" } },
          "P01_002.txt", "P01_002.presses-without-record.csv", { { "P01_002.presses-without-record.csv", "old" } } },
        { "a record whose log was deleted", { { "P01_001.txt", "r1" } }, "P01_002.txt", "", {} },
        { "a log left twice", { { "P01_001.presses.csv", "second" }, { aside, "first" } }, "P01_001.txt",
          "P01_001.presses-without-record-2.csv", { { aside, "first" }, { "P01_001.presses-without-record-2.csv", "second" } } },
        { "a gap before a lone log", { { "P01_002.txt", "r2" }, { "P01_003.presses.csv", "old" } }, "P01_001.txt", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator("."))
            fs::remove_all(entry.path());
        for (const auto& [file, bytes] : c.before)
            WriteAll(file, bytes);
        // The check's look at the folder and the save pick the same number.
        EXPECT_EQ(ResultFileName("P01", FindRecordNumbers("P01", NameExists).next), c.saved);
        const NewPair saved = SaveResultRecord("P01", "new\r\n", "new log\r\n");
        ASSERT_TRUE(saved.ok()) << saved.reason;
        EXPECT_TRUE(saved.secondNamed.ok()) << saved.secondNamed.reason;
        EXPECT_EQ(saved.value, c.saved);
        EXPECT_EQ(saved.setAside, c.setAside);
        Files expected = c.before;
        expected.erase(PressLogFileName(c.saved));
        expected.insert(c.after.begin(), c.after.end());
        expected[c.saved] = "new\r\n";
        expected[PressLogFileName(c.saved)] = "new log\r\n";
        Files found;
        for (const std::string& name : FolderNames())
            found[name] = ReadAll(name);
        EXPECT_EQ(found, expected);
    }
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
        std::function<NewPair()> save;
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
                const NewPair outcome = SaveResultRecord("P01", record, log);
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
        const NewPair saved = c.save();
        if (c.failed.empty()) {
            EXPECT_FALSE(saved.secondNamed.ok()) << c.name << ": the log's loss is told";
            EXPECT_EQ(saved.second, "P01_001.presses.csv") << c.name;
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
    // Nothing but the pairs: no log set aside from a pair being saved beside it.
    std::set<std::string> others = FolderNames();
    for (const std::string& file : files) {
        others.erase(fs::path(file).filename().string());
        others.erase(fs::path(PressLogFileName(file)).filename().string());
    }
    EXPECT_EQ(others, std::set<std::string>());
    EXPECT_EQ(FolderNames().size(), std::size_t(2 * savers * each));
}

#ifndef _WIN32
// However the disk refuses the log's name once the record has its own, the record stays
// and the outcome says why the log did not, in the system's words.
TEST_F(SaveRecord, ALogThatCannotBeNamedIsToldWithTheSystemsReason)
{
    const char* faults = std::getenv("DISK_FAULTS");
    if (!faults)
        GTEST_SKIP() << "needs the disk_faults stand-in";
    const std::string usual = faults;
    for (const auto& [name, error] : { std::pair { "", EIO }, std::pair { "ENOSPC", ENOSPC },
                                       std::pair { "EDQUOT", EDQUOT }, std::pair { "EACCES", EACCES } }) {
        ::setenv("DISK_FAULTS", (usual + " log-name").c_str(), 1);
        ::setenv("DISK_FAULTS_ERRNO", name, 1);
        const NewPair saved = SaveResultRecord("P01", "record\r\n", "log\r\n");
        ::setenv("DISK_FAULTS", usual.c_str(), 1);
        ::unsetenv("DISK_FAULTS_ERRNO");
        ASSERT_TRUE(saved.ok()) << saved.reason;
        EXPECT_EQ(saved.secondNamed.reason, std::strerror(error)) << name;
        EXPECT_EQ(FolderNames(), std::set<std::string>({ "P01_001.txt" })) << name;
        fs::remove("P01_001.txt");
    }
}

// A kill at each step of a save that moves a lone log aside: the old log is under one
// of its two names, whole, and the new pair whole, absent, or the record alone.
TEST_F(SaveRecord, AKillAtEachStepOfMovingALogAsideLosesNothing)
{
    const char* faults = std::getenv("DISK_FAULTS");
    if (!faults)
        GTEST_SKIP() << "needs the disk_faults stand-in";
    const std::string usual = faults;
    const std::string aside = "P01_001.presses-without-record.csv";
    struct Case {
        const char* step;
        std::set<std::string> after;
    };
    const Case cases[] = {
        { "stall-aside", { "P01_001.presses.csv" } },
        { "stall-record", { aside } },
        { "stall-log", { aside, "P01_001.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        for (const auto& entry : fs::directory_iterator("."))
            fs::remove_all(entry.path());
        WriteAll("P01_001.presses.csv", "old log\r\n");
        const fs::path mark = scratch.parent_path() / (scratch.filename().string() + ".mark");
        fs::remove(mark);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("DISK_FAULTS", (usual + " " + c.step).c_str(), 1);
            ::setenv("DISK_FAULTS_MARK", mark.c_str(), 1);
            SaveResultRecord("P01", "new\r\n", "new log\r\n");
            ::_exit(3);  // never reached: the stand-in waits for the kill
        }
        while (!fs::exists(mark)) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child)
                FAIL() << "the save ended without reaching the step: status " << status;
            std::this_thread::yield();
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        fs::remove(mark);
        // The bytes of a pending file (a temporary one, where the disk has no unnamed
        // files) go with the process; what has a name stays.
        std::set<std::string> left;
        for (const std::string& name : FolderNames()) {
            if (!(name.starts_with(".tangram-save-") && name.ends_with(".tmp")))
                left.insert(name);
        }
        EXPECT_EQ(left, c.after);
        for (const std::string& name : left) {
            if (name.find("presses") != std::string::npos)
                EXPECT_EQ(ReadAll(name), "old log\r\n") << name;
            else
                EXPECT_EQ(ReadAll(name), "new\r\n") << name;
        }
        // The next save takes the record's number and sets the old log aside once only.
        const NewPair next = SaveResultRecord("P01", "next\r\n", "next log\r\n");
        ASSERT_TRUE(next.ok()) << next.reason;
        EXPECT_EQ(ReadAll(aside), "old log\r\n");
    }
}
#endif
