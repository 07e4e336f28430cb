/*
 * Picks the timing marks out of the program's standard error on a reader thread and passes other
 * lines on. The order is: construct, fork with WriteEnd as the child's standard error, Start, then
 * Stop. Read waits on the program's pipe and on a wake pipe, Drain cuts the bytes into lines, and
 * Line stores the marks. Stop joins the thread before it returns them, so they need no lock.
 */
#include "probe_marks.h"

#include "probe_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace probe {
namespace {

// The colon belongs to the prefix, so a longer category name does not match.
constexpr std::string_view MarkPrefix = "tangram.board.timing:";

} // namespace

ErrorPipe::ErrorPipe(bool rawMarks)
    : rawClockMarks(rawMarks)
{
    // Close-on-exec keeps these descriptors out of the program; its copy made by dup2 stays open.
    // If a pipe fails, Start runs no reader and the marks stay at -1.
    if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(wake, O_CLOEXEC) != 0)
        return;
    // Lets Drain stop at an empty pipe instead of blocking. The writing end keeps its blocking
    // mode.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
}

void ErrorPipe::Start()
{
    Close(fds[1]);
    if (fds[0] >= 0 && wake[0] >= 0)
        reader = std::thread([this] { Read(); });
}

Marks ErrorPipe::Stop()
{
    // False on a second call, such as the destructor's, so Stop can be repeated.
    if (reader.joinable()) {
        const char byte = 0;
        (void)!write(wake[1], &byte, 1);
        reader.join();
    }
    for (int* f : { &fds[0], &fds[1], &wake[0], &wake[1] })
        Close(*f);
    return marks;
}

void ErrorPipe::Close(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void ErrorPipe::Read()
{
    pollfd polled[2] = { { fds[0], POLLIN, 0 }, { wake[0], POLLIN, 0 } };
    for (;;) {
        if (poll(polled, 2, -1) < 0 && errno != EINTR)
            break;
        // What the pipe holds is read before a call to stop is heeded.
        if (!Drain() || polled[1].revents)
            break;
    }
    // A last line without a newline still counts.
    if (!pending.empty())
        Line(pending);
}

bool ErrorPipe::Drain()
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            pending.append(buffer, std::size_t(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                Line(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN means empty for now; a read of 0 is the end.
        return got < 0 && errno == EAGAIN;
    }
}

void ErrorPipe::Line(const std::string& line)
{
    if (!std::string_view(line).starts_with(MarkPrefix)) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    char name[16] = "";
    long long ns = 0;
    // " tick 2500000" gives 2.5 ms before the clock offset. The limit of 15 leaves room for the
    // closing NUL.
    if (std::sscanf(line.c_str() + MarkPrefix.size(), " %15s %lld", name, &ns) != 2)
        return;
    // Read within milliseconds of the mark: the slewing in between is negligible.
    const double ms = double(ns) / 1e6 + (rawClockMarks ? MonotonicLessRawMs() : 0.0);
    const std::string_view which = name;
    // The first of each counts.
    double* mark = which == "start"     ? &marks.start
        : which == "prepare"            ? &marks.prepare
        : which == "tick"               ? &marks.tick
        : which == "built"              ? &marks.built
        : which == "stop"               ? &marks.stop
                                        : nullptr;
    if (mark && *mark < 0)
        *mark = ms;
}

} // namespace probe
