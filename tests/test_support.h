#pragma once

// What the toolkit-free tests share: a sample record, file helpers and a scratch directory.
#include "result_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

inline long ProcessNumber()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

inline RecordFacts SampleFacts()
{
    RecordFacts facts;
    facts.startTime = { 2017, 6, 13, 14, 25, 1, 7 };
    facts.outputPrefix = "P01";
    facts.screenNumber = 0;
    facts.screenWidth = 1920;
    facts.screenHeight = 1080;
    facts.refreshRate = 60;
    facts.compname = "LAB-PC-07";
    facts.compmac = "001A2B3C4D5E";
    facts.username = "badanie";
    facts.durationMs = 52318;
    facts.latwe = 7;
    facts.srednie = 3;
    facts.trudne = 1;
    return facts;
}

inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory that is also the working directory while the test runs, so
// that the names the test writes and reads stay short.
class InScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process in the name too: test runs of other checkouts may share the folder.
        scratch = fs::temp_directory_path()
            / (std::string("tangram_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(ProcessNumber()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        fs::current_path(scratch);
    }
    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(scratch);
    }
    fs::path previous;
    fs::path scratch;
};

#ifndef _WIN32
// While one lives, writing a file past bytes fails with EFBIG, as writing to a full disk fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = previous;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit previous {};
    void (*oldHandler)(int) = nullptr;
};
#endif
