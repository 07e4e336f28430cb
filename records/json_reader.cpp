/*
 * Parses JSON by recursive descent over a text it does not own, and gives back a JsonValue tree,
 * or the outermost array's items one at a time. One Reader serves one read: its parsing methods
 * share the position, each leaving it just past what it took, and Value and Container call each
 * other for nested data. A fault at any depth is thrown as Stop and caught in Read or ReadItems,
 * which turn it into the result's fault and faultAt. What follows the value is left to the caller,
 * who compares end with the text's size. PlaceInText turns such an offset into a line and column
 * for messages.
 */
#include "json_reader.h"

#include "text_encoding.h"

#include <algorithm>

namespace {

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What stopped the reading, and where.
struct Stop {
    std::string fault;
    std::size_t at = 0;
};

class Reader {
public:
    explicit Reader(std::string_view source, std::size_t from) : text(source), at(from) {}

    JsonRead Read()
    {
        JsonRead read;
        try {
            SkipSpace();
            JsonValue value = Value(0);
            SkipSpace();
            read.value = std::move(value);
            // Set after the trailing whitespace is passed, so end equals the text's size exactly
            // when nothing else follows the value.
            read.end = at;
        } catch (const Stop& stop) {
            read.fault = stop.fault;
            read.faultAt = stop.at;
        }
        return read;
    }

    // An array's items one at a time, each given to take and then dropped, so that the
    // whole array is never held; anything else is read as Read does.
    JsonRead ReadItems(const JsonItemTaker& take)
    {
        JsonRead read;
        try {
            SkipSpace();
            JsonValue value;
            if (Next() == '[') {
                value.type = JsonValue::Type::Array;
                ++at;
                SkipSpace();
                // The test of k lets only an empty array end here. After a comma k is above 0, so
                // in [1,] the closing bracket goes to Value, which refuses it.
                for (std::size_t k = 0; Next() != ']' || k > 0; ++k) {
                    SkipSpace();
                    // The bound on values holds for each item, not for the array, which may thus
                    // be of any length.
                    built = 0;
                    // Depth 1 counts the array itself, so nesting is bounded just as when
                    // Container reads it. Items before a fault have been handed on by the time the
                    // fault is found.
                    take(Value(1), k);
                    SkipSpace();
                    if (Next() == ']')
                        break;
                    Expect(',', "',' or ']'");
                }
                // Passes the closing bracket, reached either by the empty array or by the break.
                ++at;
            } else {
                value = Value(0);
            }
            SkipSpace();
            read.value = std::move(value);
            read.end = at;
        } catch (const Stop& stop) {
            read.fault = stop.fault;
            read.faultAt = stop.at;
        }
        return read;
    }

private:
    [[noreturn]] void Fail(std::string fault, std::size_t where) const { throw Stop { std::move(fault), where }; }
    [[noreturn]] void Fail(std::string fault) const { Fail(std::move(fault), at); }

    bool AtEnd() const { return at >= text.size(); }
    // A NUL byte in the text looks the same as the end, so where the two need different messages
    // AtEnd is asked.
    char Next() const { return AtEnd() ? '\0' : text[at]; }

    void SkipSpace()
    {
        while (!AtEnd() && IsJsonSpace(text[at]))
            ++at;
    }

    [[noreturn]] void FailExpecting(const char* what) const
    {
        Fail(AtEnd() ? std::string("the text ends where ") + what + " should be (cut short?)"
                     : std::string("expected ") + what);
    }

    // Next() is '\0' at the end, which no caller expects.
    void Expect(char c, const char* what)
    {
        if (Next() != c)
            FailExpecting(what);
        ++at;
    }

    // Depth is the number of arrays and objects already open around the value. The first byte
    // alone decides which method reads it, and that method starts on this byte.
    JsonValue Value(int depth)
    {
        // Counted before it is built, containers included, so that the reading stops while the
        // tree is still within its bound.
        if (++built > kMostJsonValues)
            Fail("more than " + std::to_string(kMostJsonValues) + " values in one item, far more than a trial holds");
        if (AtEnd())
            Fail("the text ends where a value should be (cut short?)");
        switch (text[at]) {
        case '{': return Container(depth + 1, JsonValue::Type::Object);
        case '[': return Container(depth + 1, JsonValue::Type::Array);
        case '"': {
            JsonValue value;
            value.type = JsonValue::Type::String;
            value.text = String();
            return value;
        }
        case 't': return Literal("true", JsonValue::Type::Boolean, true);
        case 'f': return Literal("false", JsonValue::Type::Boolean, false);
        case 'n': return Literal("null", JsonValue::Type::Null, false);
        default: break;
        }
        if (text[at] == '-' || IsDigit(text[at]))
            return Number();
        Fail("not a JSON value");
    }

    // Only the word itself is matched: truex reads as true and stops at the x, which the next
    // Expect or the caller's look at end then finds. On a mismatch the position has not moved, so
    // the fault is at the word's start.
    JsonValue Literal(std::string_view word, JsonValue::Type type, bool boolean)
    {
        if (text.substr(at, word.size()) != word)
            Fail("not a JSON value");
        at += word.size();
        JsonValue value;
        value.type = type;
        value.boolean = boolean;
        return value;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    JsonValue Number()
    {
        const std::size_t start = at;
        const auto digits = [&](const char* what) {
            // At least one digit is required, so that "-", "1." and "1e" are refused.
            if (!IsDigit(Next()))
                Fail(std::string("a number lacks ") + what);
            while (IsDigit(Next()))
                ++at;
        };
        if (Next() == '-')
            ++at;
        if (Next() == '0') {
            ++at;
            // 01 is refused at its second digit, while 0, 0.5 and 0e1 go on.
            if (IsDigit(Next()))
                Fail("a number starts with a 0 before other digits");
        } else {
            digits("its digits");
        }
        if (Next() == '.') {
            ++at;
            digits("digits after its decimal point");
        }
        if (Next() == 'e' || Next() == 'E') {
            ++at;
            if (Next() == '+' || Next() == '-')
                ++at;
            digits("its exponent's digits");
        }
        JsonValue value;
        value.type = JsonValue::Type::Number;
        // Kept as written and never converted, so no digits are lost; whoever needs a number must
        // check its form and size.
        value.text = std::string(text.substr(start, at - start));
        return value;
    }

    // Four hex digits after "\u".
    char32_t HexUnit()
    {
        // The position is already past the u, so four more bytes must remain before any is looked
        // at.
        if (at + 4 > text.size())
            Fail("the text ends inside a \\u escape (cut short?)");
        char32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[at];
            const int digit = IsDigit(c) ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (digit < 0)
                Fail("a \\u escape needs four hex digits");
            // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 14, 14 * 16 + 9
            // = 233.
            unit = unit * 16 + static_cast<char32_t>(digit);
            ++at;
        }
        return unit;
    }

    std::string String()
    {
        // An unclosed string runs to the end of the text, so its fault is placed at the opening
        // quote, where the mistake can be found.
        const std::size_t opening = at;
        ++at;
        std::string value;
        for (;;) {
            if (AtEnd())
                Fail("a string is not closed (cut short?)", opening);
            const char c = text[at];
            if (c == '"') {
                ++at;
                return value;
            }
            // Where char is signed, the bytes of UTF-8 above 0x7F are negative and would pass for
            // control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character inside a string, which must be escaped");
            if (c != '\\') {
                value += c;
                ++at;
                continue;
            }
            // The backslash's offset is kept for faults, as the position moves on through the
            // escape.
            const std::size_t escape = at++;
            if (AtEnd())
                Fail("a string is not closed (cut short?)", opening);
            const char kind = text[at++];
            switch (kind) {
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            case '/': value += '/'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'u': {
                char32_t unit = HexUnit();
                // Half a surrogate pair is no character and has no UTF-8 form, so either half
                // alone is refused.
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    Fail("a \\u escape of a low surrogate without its high one", escape);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (text.substr(at, 2) != "\\u")
                        Fail("a \\u escape of a high surrogate without its low one", escape);
                    at += 2;
                    const char32_t low = HexUnit();
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail("a \\u escape of a high surrogate without its low one", escape);
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(value, unit);
                break;
            }
            default: Fail("an unknown escape in a string", escape);
            }
        }
    }

    // An array, or an object: its items parted by commas, an object's each after its name.
    JsonValue Container(int depth, JsonValue::Type type)
    {
        if (depth > kDeepestJson)
            Fail("arrays and objects nested more than " + std::to_string(kDeepestJson) + " deep");
        const bool object = type == JsonValue::Type::Object;
        const char close = object ? '}' : ']';
        ++at;
        JsonValue container;
        container.type = type;
        SkipSpace();
        // The only place where a close may come without an item before it; after a comma the loop
        // demands another item or name.
        if (Next() == close) {
            ++at;
            return container;
        }
        for (;;) {
            SkipSpace();
            if (object) {
                if (Next() != '"')
                    FailExpecting("a member's name in quotes");
                // The name goes in before its value is read. A fault between the two drops the
                // whole container, so keys and items of a finished object have the same length.
                container.keys.push_back(String());
                SkipSpace();
                Expect(':', "':' after a member's name");
                SkipSpace();
            }
            container.items.push_back(Value(depth));
            SkipSpace();
            if (Next() == close) {
                ++at;
                return container;
            }
            Expect(',', object ? "',' or '}'" : "',' or ']'");
        }
    }

    std::string_view text;
    std::size_t at;
    std::size_t built = 0;  // values made for the item being read
};

} // namespace

const JsonValue* JsonValue::Member(std::string_view key) const
{
    if (type != Type::Object)
        return nullptr;
    // Searched from the back to find the last of equal keys: with keys a, b, a the distance for a
    // is 0, which gives index 3 - 1 - 0 = 2.
    const auto last = std::find(keys.rbegin(), keys.rend(), key);
    return last == keys.rend() ? nullptr : &items[keys.size() - 1 - static_cast<std::size_t>(last - keys.rbegin())];
}

JsonRead ReadJsonValue(std::string_view text, std::size_t from)
{
    return Reader(text, from).Read();
}

JsonRead ReadJsonItems(std::string_view text, std::size_t from, const JsonItemTaker& take)
{
    return Reader(text, from).ReadItems(take);
}

TextPlace PlaceInText(std::string_view text, std::size_t offset)
{
    // An offset past the end is taken as the end.
    offset = std::min(offset, text.size());
    const std::size_t lineEnd = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    const std::size_t first = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    TextPlace place;
    place.line += static_cast<std::size_t>(std::count(text.begin(), text.begin() + first, '\n'));
    // Continuation bytes of UTF-8 start no character.
    place.column += static_cast<std::size_t>(std::count_if(text.begin() + first, text.begin() + offset, [](char b) {
        return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    }));
    return place;
}
