#include "json_values.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace {

using Json = nlohmann::json;

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text's bytes for the library's reader, counting how far it has read, so that a
// fault of ours (nesting, size) has its place and a value its end.
class CountedBytes {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountedBytes(const char* at, std::size_t* read) : p(at), counted(read) {}
    const char& operator*() const { return *p; }
    CountedBytes& operator++()
    {
        ++p;
        ++*counted;
        return *this;
    }
    CountedBytes operator++(int)
    {
        CountedBytes before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountedBytes& other) const { return p == other.p; }
    bool operator!=(const CountedBytes& other) const { return p != other.p; }

private:
    const char* p;
    std::size_t* counted;
};

// Builds the values the library reads, within the bounds that keep any input from
// exhausting the stack or the memory. An array read by items hands each on and keeps none.
class TreeBuilder : public nlohmann::json_sax<Json> {
public:
    TreeBuilder(const std::size_t* readSoFar, std::size_t start, std::size_t textEnd, const JsonItemTaker* itemTaker)
        : read(readSoFar), from(start), end(textEnd), take(itemTaker)
    {
    }

    bool null() override { return Add(JsonValue {}); }
    bool boolean(bool truth) override
    {
        JsonValue v;
        v.type = JsonValue::Type::Boolean;
        v.boolean = truth;
        return Add(std::move(v));
    }
    bool number_integer(number_integer_t n) override { return Number(std::to_string(n)); }
    bool number_unsigned(number_unsigned_t n) override { return Number(std::to_string(n)); }
    bool number_float(number_float_t, const string_t& text) override { return Number(text); }
    bool string(string_t& text) override
    {
        JsonValue v;
        v.type = JsonValue::Type::String;
        v.text = std::move(text);
        return Add(std::move(v));
    }
    bool binary(binary_t&) override { return Fault("not a JSON value"); }
    bool start_object(std::size_t) override { return Open(JsonValue::Type::Object); }
    bool key(string_t& name) override
    {
        open.back().keys.push_back(std::move(name));
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(JsonValue::Type::Array); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override
    {
        // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error ..."
        std::string why = error.what();
        if (const std::size_t column = why.find(", column "); column != std::string::npos)
            why.erase(0, why.find(": ", column) + 2);
        // The bytes it last read may be a whole string of megabytes: left out.
        if (const std::size_t lastRead = why.find("; last read: '"); lastRead != std::string::npos) {
            const std::size_t expected = why.rfind("'; expected ");
            why = why.substr(0, lastRead) + (expected != std::string::npos && expected > lastRead ? why.substr(expected + 1) : "");
        }
        fault = std::move(why);
        // position counts the byte it stopped at, the end of the text included.
        faultAt = from + (position > 0 ? position - 1 : 0);
        if (faultAt >= end)
            fault += " (cut short?)";
        return false;
    }

    std::optional<JsonValue> value;
    std::string fault;
    std::size_t faultAt = 0;

private:
    bool Fault(std::string why)
    {
        fault = std::move(why);
        faultAt = from + (*read > 0 ? *read - 1 : 0);
        return false;
    }

    bool Counted()
    {
        if (++built > kMostJsonValues)
            return Fault("more than " + std::to_string(kMostJsonValues) + " values in one item, far more than a trial holds");
        return true;
    }

    bool Number(std::string text)
    {
        JsonValue v;
        v.type = JsonValue::Type::Number;
        v.text = std::move(text);
        return Add(std::move(v));
    }

    bool Open(JsonValue::Type type)
    {
        if (open.size() + 1 > static_cast<std::size_t>(kDeepestJson))
            return Fault("arrays and objects nested more than " + std::to_string(kDeepestJson) + " deep");
        if (!Counted())
            return false;
        JsonValue v;
        v.type = type;
        open.push_back(std::move(v));
        return true;
    }

    bool Close()
    {
        JsonValue done = std::move(open.back());
        open.pop_back();
        --built;  // counted when it opened
        return Add(std::move(done));
    }

    bool Add(JsonValue v)
    {
        if (v.type != JsonValue::Type::Array && v.type != JsonValue::Type::Object && !Counted())
            return false;
        if (open.empty()) {
            value = std::move(v);
            return true;
        }
        if (take && open.size() == 1 && open.front().type == JsonValue::Type::Array) {
            (*take)(std::move(v), items++);
            built = 0;
            return true;
        }
        open.back().items.push_back(std::move(v));
        return true;
    }

    const std::size_t* read;
    std::size_t from;
    std::size_t end;
    const JsonItemTaker* take;
    std::vector<JsonValue> open;  // the arrays and objects not yet closed, outermost first
    std::size_t built = 0;       // values made for the item being read
    std::size_t items = 0;
};

JsonRead Read(std::string_view text, std::size_t from, const JsonItemTaker* take)
{
    from = std::min(from, text.size());
    std::size_t read = 0;
    TreeBuilder builder(&read, from, text.size(), take);
    // Not strict: the value may have more after it (JSON lines), which the caller judges.
    Json::sax_parse(CountedBytes(text.data() + from, &read), CountedBytes(text.data() + text.size(), &read), &builder,
                    nlohmann::json::input_format_t::json, false);
    JsonRead result;
    if (!builder.value) {
        result.fault = builder.fault.empty() ? std::string("not a JSON value") : builder.fault;
        result.faultAt = builder.fault.empty() ? from : builder.faultAt;
        return result;
    }
    std::size_t end = from + read;
    // A number is ended by the byte after it, which the library has read but not taken:
    // it ends where its text, as the library read it, does.
    if (builder.value->type == JsonValue::Type::Number) {
        end = from;
        while (end < text.size() && IsJsonSpace(text[end]))
            ++end;
        end += builder.value->text.size() + (text.substr(end, 2) == "-0" && builder.value->text == "0" ? 1 : 0);
    }
    while (end < text.size() && IsJsonSpace(text[end]))
        ++end;
    result.value = std::move(builder.value);
    result.end = end;
    return result;
}

} // namespace

const JsonValue* JsonValue::Member(std::string_view key) const
{
    if (type != Type::Object)
        return nullptr;
    const auto last = std::find(keys.rbegin(), keys.rend(), key);
    return last == keys.rend() ? nullptr : &items[keys.size() - 1 - static_cast<std::size_t>(last - keys.rbegin())];
}

JsonRead ReadJsonValue(std::string_view text, std::size_t from)
{
    return Read(text, from, nullptr);
}

JsonRead ReadJsonItems(std::string_view text, std::size_t from, const JsonItemTaker& take)
{
    return Read(text, from, &take);
}

TextPlace PlaceInText(std::string_view text, std::size_t offset)
{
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
