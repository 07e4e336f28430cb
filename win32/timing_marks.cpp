/*
 * Prints a named clock reading on standard error in nanoseconds, if the environment asks for it.
 */
#include "timing_marks.h"

#include "task_clock.h"

#include <cstdio>
#include <cstdlib>

void TimingMark(const char* name, std::int64_t counter)
{
    static const bool wanted = std::getenv("TANGRAM_BOARD_TIMING") != nullptr;
    if (!wanted)
        return;
    const std::int64_t frequency = TaskCounterFrequency();
    // Splitting off whole seconds keeps the products small: 25 ticks at frequency 10 give
    // 2'000'000'000 + 500'000'000.
    const long long ns = static_cast<long long>(counter / frequency * 1'000'000'000
                                                + counter % frequency * 1'000'000'000 / frequency);
    std::fprintf(stderr, "tangram.board.timing: %s %lld\n", name, ns);
    std::fflush(stderr);
}
