// Decodes each picture file named on the command line in a process of its own and
// prints what that took: the outcome, the time, and the process's peak resident
// memory beside the picture's decoded size. Run by bench/pictures.sh.
#include "picture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::printf("%-34s %-10s %9s %11s %11s  %s\n", "picture", "outcome", "ms", "decoded MB", "peak MB", "message");
    for (int i = 1; i < argc; ++i) {
        int channel[2];
        if (::pipe(channel) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            const auto start = std::chrono::steady_clock::now();
            const PictureRead read = ReadPicture(argv[i]);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // Outcome, time and decoded size, a tab, then the message.
            char line[256];
            const int length = std::snprintf(line, sizeof line, "%-10s %9.0f %11.1f\t", read.status == PictureStatus::Read ? "read" : "refused",
                                             ms, double(read.value.bytes()) / (1 << 20));
            const std::string report = std::string(line, static_cast<std::size_t>(length)) + read.reason;
            (void)!::write(channel[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(channel[1]);
        std::string report;
        char chunk[512];
        for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;)
            report.append(chunk, static_cast<std::size_t>(n));
        ::close(channel[0]);
        int status = 0;
        rusage usage {};
        ::wait4(child, &status, 0, &usage);
        const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
        const std::size_t tab = std::min(report.find('\t'), report.size());
        std::printf("%-34s %s %11.1f  %s\n", name.c_str(), report.substr(0, tab).c_str(), double(usage.ru_maxrss) / 1024.0,
                    report.substr(std::min(tab + 1, report.size())).c_str());
    }
    return 0;
}
