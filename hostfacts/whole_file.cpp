/*
 * Holds the platform-neutral part of reading a file whole: refusals, size wording and the loop
 * that drains an open file through a caller's read function. The limit is tested against the size
 * hint, whenever the buffer is full and at the end, so a file that grows past it while being read
 * is still refused.
 */
#include "whole_file.h"

#include "file_names.h"

std::string MegabytesText(std::int64_t bytes)
{
    // Adding one less than 1 MiB before the shift rounds up: 1048577 bytes give 2 MB.
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

WholeFile ReadWholeFile(const std::string& path, std::int64_t largestBytes)
{
    return ReadWholeFile(PathOfLocalText(path), largestBytes);
}

WholeFile RefusedFile(WholeFileStatus status, std::string reason)
{
    return { status, {}, std::move(reason) };
}

WholeFile ReadToEnd(std::int64_t sizeHint, std::int64_t largestBytes, const ReadSome& readSome)
{
    const std::string tooLarge = "the file is too large (over " + MegabytesText(largestBytes) + ")";
    if (sizeHint > largestBytes)
        return RefusedFile(WholeFileStatus::TooLarge, tooLarge);
    WholeFile whole;
    // One byte to spare tells whether the file grew since its size was asked.
    whole.value.resize(static_cast<std::size_t>(sizeHint) + 1);
    std::size_t held = 0;
    for (;;) {
        if (held == whole.value.size()) {
            if (static_cast<std::int64_t>(held) > largestBytes)
                return RefusedFile(WholeFileStatus::TooLarge, tooLarge);
            whole.value.resize(held + 64 * 1024);
        }
        const Outcome<std::int64_t> count = readSome(whole.value.data() + held, whole.value.size() - held);
        if (!count.ok())
            return RefusedFile(WholeFileStatus::Unreadable, count.reason);
        if (count.value == 0)
            break;
        held += static_cast<std::size_t>(count.value);
    }
    // A grown buffer can pass the limit without being full, so the total is tested again.
    if (static_cast<std::int64_t>(held) > largestBytes)
        return RefusedFile(WholeFileStatus::TooLarge, tooLarge);
    whole.value.resize(held);
    whole.status = WholeFileStatus::Read;
    return whole;
}
