#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// JSON (RFC 8259) of the data files browser experiments write, read by nlohmann/json
// within bounds that no input can pass.

struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text;               // a string's text in UTF-8, or a number as written
    std::vector<JsonValue> items;   // an array's items, or an object's values
    std::vector<std::string> keys;  // an object's keys, one for each of its items

    // The object's value under key, or null when it has none. Of a key given twice the
    // last counts, as in JavaScript.
    const JsonValue* Member(std::string_view key) const;
};

// One value holding more is refused, so that no input can fill the memory: its tree
// takes about a hundred bytes a value, where the text may give one a byte.
inline constexpr std::size_t kMostJsonValues = 250000;

// Arrays and objects nested deeper are refused, so that no input can exhaust the stack.
inline constexpr int kDeepestJson = 100;

// One value read from text at from, with whitespace around it passed over.
struct JsonRead {
    std::optional<JsonValue> value;  // none when it is no JSON value
    std::size_t end = 0;             // where the value and the whitespace after it end
    std::string fault;               // why it is not, at faultAt
    std::size_t faultAt = 0;
};

// The text must be valid UTF-8; a string's escapes, surrogate pairs included, become UTF-8.
JsonRead ReadJsonValue(std::string_view text, std::size_t from = 0);

// The same for an array read an item at a time: each item (at most kMostJsonValues
// values) is given to take with its index and dropped, and the value read is the array
// without its items. A value that is no array is read whole, as ReadJsonValue reads it.
using JsonItemTaker = std::function<void(JsonValue&& item, std::size_t index)>;
JsonRead ReadJsonItems(std::string_view text, std::size_t from, const JsonItemTaker& take);

// The line and column of an offset in text, both from 1; columns count characters.
struct TextPlace {
    std::size_t line = 1;
    std::size_t column = 1;
};
TextPlace PlaceInText(std::string_view text, std::size_t offset);
