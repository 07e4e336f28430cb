#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "outcome.h"

enum class WholeFileStatus {
    Read,
    Missing,     // no file of that name; a folder counts as none
    NotAFile,    // a FIFO, device or socket has the name
    Unreadable,
    TooLarge,
};

// The whole file's bytes when it was read.
using WholeFile = Outcome<std::string, WholeFileStatus>;
static_assert(WholeFileStatus {} == WholeFileStatus::Read, "an outcome's first status means it worked");

// Reads an ordinary file whole when it holds at most largestBytes. Nothing here
// waits on a writer: a FIFO or a device named like a file is refused at once.
WholeFile ReadWholeFile(const std::filesystem::path& path, std::int64_t largestBytes);
// The same for a name in the system's 8-bit text (see PathOfLocalText).
WholeFile ReadWholeFile(const std::string& path, std::int64_t largestBytes);

// "256 MB" for a limit in bytes, rounded up.
std::string MegabytesText(std::int64_t bytes);

// The platforms' shared half: reads an open file of about sizeHint bytes to its end
// through readSome, which gives the count read, 0 at the end.
using ReadSome = std::function<Outcome<std::int64_t>(char* into, std::size_t room)>;
WholeFile ReadToEnd(std::int64_t sizeHint, std::int64_t largestBytes, const ReadSome& readSome);
WholeFile RefusedFile(WholeFileStatus status, std::string reason);
