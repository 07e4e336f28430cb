#pragma once

// The program's own marks of the board's making, read from its standard error.
#include <string>
#include <thread>

namespace probe {

// In ms on CLOCK_MONOTONIC; -1 when a mark did not come.
struct Marks {
    double start = -1;   // the task clock's start, the reading a record's duration counts from
    double prepare = -1; // PrepareBoard starts: pictures decoded, fonts warmed
    double tick = -1;    // the one-shot timer's handler starts
    double built = -1;   // the handler has shown the panel; painting follows
    double stop = -1;    // the confirm press's clock reading, where the duration ends
};

// The program's standard error, read on a thread of its own until the program is
// gone, so the program never waits on a full pipe and the pixel polls never wait on
// the pipe. Mark lines are kept; anything else goes on to the probe's standard error,
// where the program's messages went before.
class ErrorPipe {
public:
    // rawMarks: the program's marks are CLOCK_MONOTONIC_RAW readings (--raw-clock-marks).
    explicit ErrorPipe(bool rawMarks);
    ErrorPipe(const ErrorPipe&) = delete;
    ErrorPipe& operator=(const ErrorPipe&) = delete;
    ~ErrorPipe() { Stop(); }

    int WriteEnd() const { return fds[1]; }
    // After the fork: the probe keeps only the reading end, so the pipe ends with the program.
    void Start();
    // Call once the program is gone; a child of it that kept the pipe open does not hold the probe up.
    Marks Stop();

private:
    static void Close(int& fd);
    void Read();
    // Reads all the pipe holds now; false at its end.
    bool Drain();
    void Line(const std::string& line);

    const bool rawClockMarks;
    int fds[2] = { -1, -1 };
    int wake[2] = { -1, -1 };
    std::thread reader;
    std::string pending;
    Marks marks; // written by the reader only; read after join
};

} // namespace probe
