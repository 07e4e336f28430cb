/*
 * Opens a file by path, turns away folders and special files, and hands ReadToEnd a callback that
 * reads from the descriptor. Each refusal carries a status and a readable reason, and the
 * descriptor is closed on every way out.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not an ordinary file";
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

WholeFile ReadWholeFile(const std::filesystem::path& path, std::int64_t largestBytes)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    const Descriptor file { ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    if (file.fd < 0) {
        // ENOTDIR means a part of the path is no folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return RefusedFile(WholeFileStatus::Missing, "there is no such file");
        return RefusedFile(WholeFileStatus::Unreadable, std::strerror(errno));
    }
    // Asked of the descriptor rather than the path, so the answer is about the very file that is
    // read.
    struct stat facts {};
    if (::fstat(file.fd, &facts) != 0)
        return RefusedFile(WholeFileStatus::Unreadable, std::strerror(errno));
    if (S_ISDIR(facts.st_mode))
        return RefusedFile(WholeFileStatus::Missing, "there is no such file (a folder has the name)");
    if (!S_ISREG(facts.st_mode))
        return RefusedFile(WholeFileStatus::NotAFile, std::string("it is ") + KindOf(facts.st_mode) + ", not a file");
    return ReadToEnd(facts.st_size, largestBytes, [&](char* into, std::size_t room) {
        for (;;) {
            const ssize_t count = ::read(file.fd, into, room);
            if (count >= 0)
                return Worked<std::int64_t>(count);
            // A signal that interrupts the read before any data came is no failure; the read is
            // tried again.
            if (errno != EINTR)
                return Failed<std::int64_t>(std::strerror(errno));
        }
    });
}
