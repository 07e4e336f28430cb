#include "name_rules_web.h"

#include "file_names.h"
#include "local_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// A browser keeps its downloads under the name and ".crdownload" until they are whole.
constexpr std::size_t kLongestSavedName = 255 - std::string_view(".crdownload").size();

struct CodeRange {
    char32_t first;
    char32_t last;
};

// Unicode's formatting characters (general category Cf): invisible, and replaced in a
// saved file's name.
constexpr CodeRange kFormatting[] = {
    { 0x00AD, 0x00AD }, { 0x0600, 0x0605 }, { 0x061C, 0x061C }, { 0x06DD, 0x06DD }, { 0x070F, 0x070F },
    { 0x0890, 0x0891 }, { 0x08E2, 0x08E2 }, { 0x180E, 0x180E }, { 0x200B, 0x200F }, { 0x202A, 0x202E },
    { 0x2060, 0x2064 }, { 0x2066, 0x206F }, { 0xFEFF, 0xFEFF }, { 0xFFF9, 0xFFFB }, { 0x110BD, 0x110BD },
    { 0x110CD, 0x110CD }, { 0x13430, 0x1343F }, { 0x1BCA0, 0x1BCA3 }, { 0x1D173, 0x1D17A }, { 0xE0001, 0xE0001 },
    { 0xE0020, 0xE007F },
};

// Unicode's blanks beyond ASCII's space, which browsers replace: one at a name's
// start, another anywhere.
constexpr CodeRange kBlanks[] = {
    { 0x0085, 0x0085 }, { 0x00A0, 0x00A0 }, { 0x1680, 0x1680 }, { 0x2000, 0x200A },
    { 0x2028, 0x2029 }, { 0x202F, 0x202F }, { 0x205F, 0x205F }, { 0x3000, 0x3000 },
};

bool InRanges(char32_t code, const CodeRange* first, const CodeRange* last)
{
    for (; first != last; ++first) {
        if (code >= first->first && code <= first->last)
            return true;
    }
    return false;
}

// One character of UTF-8 text at offset, and how many bytes it takes; 0 bytes where
// the text is not UTF-8.
struct Decoded {
    char32_t code = 0;
    std::size_t size = 0;
};

Decoded DecodeAt(std::string_view text, std::size_t at)
{
    const LocalCharacter character = FirstUtf8Character(text.substr(at));
    if (character.code < 0)
        return {};
    return { static_cast<char32_t>(character.code), character.bytes };
}

// What kind of character a browser would not keep in a name, or null for one it keeps.
const char* UnkeptKind(char32_t code)
{
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return "a control character";
    if (InRanges(code, std::begin(kFormatting), std::end(kFormatting)))
        return "an invisible formatting character";
    if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
        return "a character Unicode keeps for no text";
    return nullptr;
}

std::string CodeText(char32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

} // namespace

// A browser saves a record as one file, a download or a file in the chosen folder:
// the whole name is a file name and has no folders.
std::string_view PathSeparators()
{
    return "";
}

std::string_view NamesToCheck(std::string_view path)
{
    return path;
}

// A browser saves under another name than it is given whatever it would not keep; the
// record's file value, the name shown and the name on disk must stay one.
Outcome<> CheckNotReserved(std::string_view name)
{
    const std::size_t slash = name.find_first_of("/\\");
    if (slash != std::string_view::npos)
        return Failed(std::string("it holds the character ") + name[slash]
                      + ", and a browser saves a record under a file name alone, without folders");
    if (name.size() > kLongestSavedName)
        return Failed("its file names would be " + std::to_string(name.size()) + " bytes long, over the "
                      + std::to_string(kLongestSavedName)
                      + " a browser can save (it needs room for \".crdownload\" while the file is saved)");
    if (!name.empty() && (name[0] == '.' || name[0] == '~'))
        return Failed(std::string("it starts with ") + (name[0] == '.' ? "a dot" : "\"~\"")
                      + ", which a browser would not keep at the start of a file's name");
    // WebKit saves a ~ anywhere in a name as _.
    for (const char unkept : { '%', '~' }) {
        if (name.find(unkept) != std::string_view::npos)
            return Failed(std::string("it holds the character ") + unkept
                          + ", which a browser would not keep in a file's name");
    }
    if (name.find("  ") != std::string_view::npos)
        return Failed("it holds two blanks in a row, which a browser would make one in a file's name");
    for (std::size_t at = 0; at < name.size();) {
        const Decoded decoded = DecodeAt(name, at);
        if (decoded.size == 0)
            return Failed("it is not UTF-8 text, which a browser's file names are");
        if (const char* kind = UnkeptKind(decoded.code))
            return Failed("it holds " + CodeText(decoded.code) + ", " + kind
                          + ", which a browser would not keep in a file's name");
        if (InRanges(decoded.code, std::begin(kBlanks), std::end(kBlanks)))
            return Failed("it holds " + CodeText(decoded.code)
                          + ", a blank other than the space, which a browser would not keep in a file's name");
        at += decoded.size;
    }
    return {};
}

Outcome<> CheckDriveNamesItsFolder(std::string_view)
{
    return {};
}

std::string VisibleName(std::string_view text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = DecodeAt(text, at);
        const std::size_t size = decoded.size == 0 ? 1 : decoded.size;
        if (decoded.size == 0 || UnkeptKind(decoded.code))
            shown += '?';
        else
            shown.append(text.substr(at, size));
        at += size;
    }
    return shown;
}
