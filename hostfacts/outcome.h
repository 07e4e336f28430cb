#pragma once

#include <string>
#include <utility>

// How a step that tells no more than whether it worked went.
enum class Went { Well, Wrong };

// What a step gives when all it tells is how it went.
struct Nothing {};

// What every step here that can fail gives back: how it went, what it gave, and
// why not, in words for a message, when it did not. A status enum's first value
// always means that the step worked.
template <typename Value = Nothing, typename Status = Went>
struct Outcome {
    Status status {};
    Value value {};
    std::string reason;

    bool ok() const { return status == Status {}; }
};

// A step that worked, and what it gave.
template <typename Value = Nothing>
Outcome<Value> Worked(Value value = {})
{
    return { Went::Well, std::move(value), {} };
}

// A step that did not work, and why.
template <typename Value = Nothing>
Outcome<Value> Failed(std::string reason)
{
    return { Went::Wrong, {}, std::move(reason) };
}
