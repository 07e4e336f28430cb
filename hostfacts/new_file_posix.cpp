#include "new_file.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// Keeps a termination signal from cutting a record in half.
class TerminationSignalsDeferred {
public:
    TerminationSignalsDeferred()
    {
        sigset_t deferred;
        sigemptyset(&deferred);
        for (int signal : {SIGTERM, SIGHUP, SIGINT})
            sigaddset(&deferred, signal);
        pthread_sigmask(SIG_BLOCK, &deferred, &previous);
    }
    ~TerminationSignalsDeferred() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous {};
};

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

NewFileResult Failure(int error)
{
    return { NewFileOutcome::Failed, std::strerror(error) };
}

} // namespace

NewFileResult WriteNewFile(const std::string& path, const std::string& bytes)
{
    TerminationSignalsDeferred deferred;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return { NewFileOutcome::NameTaken, {} };
        return Failure(errno);
    }
    int error = 0;
    std::string_view rest = bytes;
    while (!rest.empty() && !error) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0)
            rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error) {
        ::unlink(path.c_str());
        return Failure(error);
    }
    // The new name must survive a power cut as well as the contents.
    const int directory = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return { NewFileOutcome::Written, {} };
}
