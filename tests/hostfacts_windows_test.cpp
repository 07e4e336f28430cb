// What only the Windows side of the host facts does.
#include "ethernet_address.h"
#include "display.h"
#include "identity.h"
#include "new_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(WindowsHostFacts, OutputRefreshRateIsZeroForNoSuchOutput)
{
    // Zero is allowed here because a machine may have no such output.
    EXPECT_GE(OutputRefreshRate("\\\\.\\DISPLAY1"), 0);
    EXPECT_EQ(OutputRefreshRate("\\\\.\\DISPLAY201"), 0);
}

TEST(WindowsHostFacts, UserNameHasNoTerminatingZero)
{
    const std::string name = CurrentUserName();
    EXPECT_FALSE(name.empty());
    // The search covers the string's whole size, so a terminator counted into the length would be
    // found at its end.
    EXPECT_EQ(name.find('\0'), std::string::npos);
}

TEST(WindowsHostFacts, InterfaceTableRowsAreWellFormed)
{
    // Both loops pass on empty lists, so a machine without interfaces does not fail.
    for (const InterfaceRow& row : InterfaceTable())
        EXPECT_LE(row.address.size(), 8u) << row.index;
    for (const std::string& address : EthernetAddresses())
        EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
}

TEST(WindowsHostFacts, NewFileNeverTakesAnExistingName)
{
    const fs::path scratch = fs::temp_directory_path() / "tangram_windows_new_file";
    // An a.txt left by an aborted run would turn the first write below into NameTaken.
    fs::remove_all(scratch);
    fs::create_directories(scratch / "taken_dir.txt");
    const std::string base = scratch.string() + "\\";

    EXPECT_EQ(WriteNewFile(base + "taken_dir.txt", "x").status, NewFileStatus::NameTaken);
    ASSERT_EQ(WriteNewFile(base + "a.txt", "first").status, NewFileStatus::Written);
    EXPECT_EQ(WriteNewFile(base + "a.txt", "second").status, NewFileStatus::NameTaken);
    // "first" is 5 bytes; 6 would mean the refused write replaced it, 11 that it was appended.
    EXPECT_EQ(fs::file_size(scratch / "a.txt"), 5u);

    // A missing parent folder must not be reported as a taken name.
    const NewFile missing = WriteNewFile(base + "nodir\\a.txt", "x");
    EXPECT_EQ(missing.status, NewFileStatus::Failed);
    EXPECT_FALSE(missing.reason.empty());
    fs::remove_all(scratch);
}
