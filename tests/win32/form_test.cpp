// The Windows form as it is made, before it is shown.
#include "Unit1.h"
#include "task_clock.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

auto Ordered(const LocalDateTime& t)
{
    return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

} // namespace

TEST(Form, TheTaskClockStartsAsTheFormIsMade)
{
    // The duration counts from the form's making, not from its first drawing.
    const LocalDateTime wallBefore = LocalNow();
    const std::int64_t before = TaskCounter();
    const TForm1 form(GetModuleHandleW(nullptr), { "tangram-task" });
    const std::int64_t after = TaskCounter();
    const LocalDateTime wallAfter = LocalNow();
    const TaskState& state = form.state();
    EXPECT_LE(before, state.StartCounter);
    EXPECT_LE(state.StartCounter, after);
    EXPECT_EQ(state.CounterFrequency, TaskCounterFrequency());
    // The record's start time is read with the counter, not at some other moment.
    EXPECT_LE(Ordered(wallBefore), Ordered(state.StartTime));
    EXPECT_LE(Ordered(state.StartTime), Ordered(wallAfter));
}
