#include "start_rules.h"

#include <cstdio>

std::string ClockPrefix(const LocalDateTime& now)
{
    char text[32];
    std::snprintf(text, sizeof text, "za_ravuroz_%04d%02d%02d_%02d%02d%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return text;
}

namespace {

// Spaces and control characters at either end are typing slips, not part of a name.
std::string Trimmed(const std::string& text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace

std::string OutputPrefixFromArguments(const std::vector<std::string>& arguments, std::string prefix)
{
    static constexpr std::string_view key = "file=";
    static constexpr std::size_t lastExamined = 20;
    static constexpr std::size_t longestName = 9999;
    for (std::size_t i = 1; i <= lastExamined && i < arguments.size(); ++i) {
        const std::size_t at = arguments[i].find(key);
        if (at != std::string::npos)
            prefix = Trimmed(arguments[i].substr(at + key.size(), longestName));
    }
    return prefix;
}
