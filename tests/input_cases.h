#pragma once

// The table of presses and keys that every front end answers alike (input_cases.txt),
// for the C++ suites that play it: the task's flow and both desktop forms.
#include "input_cases_table.h"

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct InputStep {
    enum class Kind { Key, Press, Corner };
    Kind kind = Kind::Key;
    std::string name;  // the key, or the press's button: left, right, middle, double
    int picture = 0;   // the frame pressed, 1 to 30
};

struct InputCase {
    std::string name;
    std::vector<InputStep> steps;
    std::string outcome;  // save, stay or leave

    // The frames selected once every step is done; a double click presses twice.
    std::array<bool, 31> selected() const
    {
        std::array<bool, 31> chosen {};
        for (const InputStep& step : steps) {
            if (step.kind == InputStep::Kind::Press)
                chosen[step.picture] = step.name == "double" ? chosen[step.picture] : !chosen[step.picture];
        }
        return chosen;
    }
    // The selected frames among 1-10, 11-20 and 21-30, as the record counts them.
    std::array<int, 3> groups() const
    {
        const std::array<bool, 31> chosen = selected();
        std::array<int, 3> counts {};
        for (int n = 1; n <= 30; ++n)
            counts[(n - 1) / 10] += chosen[n] ? 1 : 0;
        return counts;
    }
    // A frame no step presses, for a last press that shows the task still answers.
    int unusedPicture() const
    {
        for (int n = 30; n >= 1; --n) {
            bool pressed = false;
            for (const InputStep& step : steps)
                pressed = pressed || step.picture == n;
            if (!pressed)
                return n;
        }
        return 0;
    }
};

inline std::string TrimmedCell(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

inline InputStep InputStepNamed(const std::string& word)
{
    for (const char* key : { "Escape", "Tab", "Enter", "KeypadEnter", "Space", "Letter" }) {
        if (word == key)
            return { InputStep::Kind::Key, word, 0 };
    }
    if (word == "corner")
        return { InputStep::Kind::Corner, word, 0 };
    const auto colon = word.find(':');
    const std::string button = colon == std::string::npos ? "left" : word.substr(0, colon);
    const std::string number = colon == std::string::npos ? word : word.substr(colon + 1);
    const bool known = button == "left" || button == "right" || button == "middle" || button == "double";
    if (!known || number.empty() || number.find_first_not_of("0123456789") != std::string::npos
        || std::stoi(number) < 1 || std::stoi(number) > 30)
        throw std::invalid_argument("input_cases.txt: no such step: " + word);
    return { InputStep::Kind::Press, button, std::stoi(number) };
}

inline std::vector<InputCase> InputCases()
{
    std::vector<InputCase> cases;
    std::istringstream table { std::string(kInputCases) };
    for (std::string line; std::getline(table, line);) {
        if (TrimmedCell(line).empty() || line[0] == '#')
            continue;
        const auto bar1 = line.find('|');
        const auto bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
        if (bar2 == std::string::npos)
            throw std::invalid_argument("input_cases.txt: not three cells: " + line);
        InputCase c { TrimmedCell(line.substr(0, bar1)), {}, TrimmedCell(line.substr(bar2 + 1)) };
        if (c.outcome != "save" && c.outcome != "stay" && c.outcome != "leave")
            throw std::invalid_argument("input_cases.txt: " + c.name + ": no such outcome: " + c.outcome);
        std::istringstream steps { line.substr(bar1 + 1, bar2 - bar1 - 1) };
        for (std::string word; steps >> word;)
            c.steps.push_back(InputStepNamed(word));
        cases.push_back(std::move(c));
    }
    return cases;
}
