#include "whole_file.h"

#include "file_names.h"

std::string MegabytesText(std::int64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

WholeFile ReadWholeFile(const std::string& path, std::int64_t largestBytes)
{
    return ReadWholeFile(PathOfLocalText(path), largestBytes);
}

WholeFile RefusedFile(WholeFileStatus status, std::string reason)
{
    WholeFile file;
    file.status = status;
    file.reason = std::move(reason);
    return file;
}

WholeFile ReadToEnd(std::int64_t sizeHint, std::int64_t largestBytes, const ReadSome& readSome)
{
    const std::string tooLarge = "the file is too large (over " + MegabytesText(largestBytes) + ")";
    if (sizeHint > largestBytes)
        return RefusedFile(WholeFileStatus::TooLarge, tooLarge);
    WholeFile whole;
    // One byte to spare tells whether the file grew since its size was asked.
    whole.bytes.resize(static_cast<std::size_t>(sizeHint) + 1);
    std::size_t held = 0;
    for (;;) {
        if (held == whole.bytes.size()) {
            if (static_cast<std::int64_t>(held) > largestBytes)
                return RefusedFile(WholeFileStatus::TooLarge, tooLarge);
            whole.bytes.resize(held + 64 * 1024);
        }
        std::string reason;
        const std::int64_t count = readSome(whole.bytes.data() + held, whole.bytes.size() - held, reason);
        if (count < 0)
            return RefusedFile(WholeFileStatus::Unreadable, reason);
        if (count == 0)
            break;
        held += static_cast<std::size_t>(count);
    }
    if (static_cast<std::int64_t>(held) > largestBytes)
        return RefusedFile(WholeFileStatus::TooLarge, tooLarge);
    whole.bytes.resize(held);
    whole.status = WholeFileStatus::Read;
    return whole;
}
