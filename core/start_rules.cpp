/*
 * Works out the name that records are saved under from the start arguments, and decides before a
 * session whether that name can be used. The argument functions find and cut out the text after
 * file=, CheckOutputPrefix tests the path of the first record built from it, and the remaining
 * functions turn a reason into a full message for the user. StartRefusal runs the checks for a
 * command line and AddressRefusal those for a page address; both return an empty string when there
 * is no objection. Nothing is remembered between calls.
 */
#include "start_rules.h"

#include "file_names.h"
#include "local_text.h"
#include "new_file.h"
#include "result_record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

// The zero-padded parts keep names in time order when sorted: 3:04:05 on the second day of month 1
// in the year 2000 gives za_ravuroz_20000102_030405. That is 26 characters, within the 32 of the
// buffer.
std::string ClockPrefix(const LocalDateTime& now)
{
    char text[32];
    std::snprintf(text, sizeof text, "za_ravuroz_%04d%02d%02d_%02d%02d%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return text;
}

namespace {

constexpr std::string_view kFileKey = "file=";

// Spaces and control characters at either end are typing slips, not part of a name.
std::string Trimmed(const std::string& text)
{
    // The cast keeps bytes from 0x80 up, such as those of accented letters, from counting as blank
    // where char is signed.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    // Text of blanks only ends with first equal to last, which gives an empty string.
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace

std::size_t PrefixArgument(const std::vector<std::string>& arguments)
{
    static constexpr std::size_t lastExamined = 20;
    std::size_t source = 0;
    // Argument 0 is never examined, which frees 0 to mean that no file= was given. A later match
    // replaces an earlier one, so the last file= among arguments 1 to 20 wins, and the key may
    // stand anywhere inside its argument.
    for (std::size_t i = 1; i <= lastExamined && i < arguments.size(); ++i) {
        if (arguments[i].find(kFileKey) != std::string::npos)
            source = i;
    }
    return source;
}

Outcome<> CheckPrefixWords(const std::vector<std::string>& arguments)
{
    const std::size_t source = PrefixArgument(arguments);
    std::size_t end = source + 1;
    // Words after the chosen argument count as its continuation until another file= or the end.
    // Without a file= the loop does not run, end stays 1 and the check passes.
    while (source != 0 && end < arguments.size() && arguments[end].find(kFileKey) == std::string::npos)
        ++end;
    if (end == source + 1)
        return {};
    // The arguments 'file=P' and '01' give the typed text 'file=P 01', the prefix 'P' with
    // P_001.txt as its first record, and the suggestion 'file=P_01'. The words are rejoined with
    // one blank each, however many were typed.
    std::string typed = arguments[source];
    for (std::size_t i = source + 1; i < end; ++i)
        typed += ' ' + arguments[i];
    const std::string prefix = OutputPrefixFromArguments(arguments, {});
    std::string joined = typed;
    std::replace(joined.begin(), joined.end(), ' ', '_');
    return Failed("The name given by file= goes on past a blank: \"" + ShownPrefix(typed)
                  + "\" was typed, but blanks separate the words of a command line, so the records would be named "
                  + ShownPrefix(ResultFileName(prefix, 1)) + " and so on, whatever follows the blank. Join the words ("
                  + ShownPrefix(joined) + ") or put the whole argument in double quotes (\"" + ShownPrefix(typed)
                  + "\"), then start the task again.");
}

std::string OutputPrefixFromArguments(const std::vector<std::string>& arguments, std::string prefix)
{
    static constexpr std::size_t longestName = 9999;
    // Without a file= the caller's prefix comes back unchanged; a file= with nothing after it
    // replaces it with an empty one.
    if (const std::size_t source = PrefixArgument(arguments)) {
        const std::string& argument = arguments[source];
        // The text is cut at 9999 bytes before it is trimmed, so leading blanks count towards that
        // limit.
        prefix = Trimmed(argument.substr(argument.find(kFileKey) + kFileKey.size(), longestName));
    }
    return prefix;
}

namespace {

// The longest file name (one path component) the usual file systems take.
constexpr std::size_t kLongestFileName = 255;

// Windows refuses these in any file name; they are refused everywhere so that records
// can be copied between the lab's machines.
std::string ForbiddenCharacter(std::string_view name)
{
    // Returns words for the first offending character, or an empty string. Slash and backslash are
    // not in the list, so a path with folders can be passed whole; DEL is left to
    // HiddenOrUnreadable.
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20) {
            char text[64];
            std::snprintf(text, sizeof text, "a control character (code %u)", code);
            return text;
        }
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return std::string("the character ") + c;
    }
    return {};
}

// Text that would not show as typed in a file manager's list or the collector's table:
// not text in the system's encoding, DEL and the C1 controls.
std::string HiddenOrUnreadable(std::string_view name)
{
    // Characters are decoded because single bytes would mislead: in UTF-8, bytes 0x80 to 0x9F are
    // also ordinary parts of letters. Codes below 0x20 are not looked for, since
    // ForbiddenCharacter has refused them by the time this runs.
    for (std::size_t at = 0; at < name.size();) {
        const LocalCharacter character = FirstLocalCharacter(name.substr(at));
        if (character.code < 0)
            return "its bytes are not text in this computer's character encoding, so no program would show the "
                   "file's name as typed";
        if (character.code == 0x7F || (character.code >= 0x80 && character.code <= 0x9F)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character.code));
            return "it holds " + std::string(code)
                   + ", a control character, which shows as nothing or as a box in the lab's programs";
        }
        at += character.bytes;
    }
    return {};
}

} // namespace

std::string ShownPrefix(const std::string& prefix)
{
    // A text of exactly 60 bytes is shown whole. A longer one ends with its full length in bytes,
    // so the user can see how much was left out.
    constexpr std::size_t kLongest = 60;
    std::string shown;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto c = static_cast<unsigned char>(prefix[i]);
        // Cut between characters, not inside a UTF-8 sequence.
        if (i >= kLongest && (c & 0xC0) != 0x80)
            return shown + "... (" + std::to_string(prefix.size()) + " bytes)";
        shown += c < 0x20 ? '?' : static_cast<char>(c);
    }
    return shown;
}

Outcome<> CheckOutputPrefix(const std::string& prefix, const std::string& unheld)
{
    // The tests look at a whole file name because the number and ending add 8 bytes: a last part
    // of 247 bytes just fits the limit of 255, and 248 is refused.
    const std::string path = ResultFileName(prefix, 1);
    const std::string_view separators = PathSeparators();
    const std::size_t cut = path.find_last_of(separators);
    const std::string_view name = cut == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(cut + 1);
    // The length tests use the whole path; the tests for characters and reserved names use only
    // this part of it.
    const std::string_view checked = NamesToCheck(path);
    std::size_t longest = 0;
    // Measures each part between separators, the file name included. When end is the path's size,
    // start moves one past it and the loop ends.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    std::string reason;
    // The first objection wins, and a reason handed in by the caller goes before all tests made
    // here. The file name is tested before longest, so that a too long part found there can only
    // be a folder.
    if (!unheld.empty()) {
        reason = unheld;
    } else if (name.size() > kLongestFileName) {
        reason = "its file names would be " + std::to_string(name.size()) + " bytes long, over the "
            + std::to_string(kLongestFileName) + " that file systems allow";
    } else if (longest > kLongestFileName) {
        reason = "a folder name in it is " + std::to_string(longest) + " bytes long, over the "
            + std::to_string(kLongestFileName) + " that file systems allow";
    } else if (Outcome<> drive = CheckDriveNamesItsFolder(path); !drive.ok()) {
        reason = std::move(drive.reason);
    } else if (const std::string character = ForbiddenCharacter(checked); !character.empty()) {
        reason = "it holds " + character + ", which Windows does not allow in file names";

    } else if (Outcome<> fits = CheckPathLength(path); !fits.ok()) {
        reason = std::move(fits.reason);
    } else {
        // A device's name is refused for a folder as much as for the file.
        for (std::size_t start = 0; start <= checked.size() && reason.empty();) {
            const std::size_t end = std::min(checked.find_first_of(separators, start), checked.size());
            // An accepted part has to give an empty reason: that keeps the loop going to the next
            // part, and the first refusal ends it.
            reason = CheckNotReserved(checked.substr(start, end - start)).reason;
            start = end + 1;
        }
        if (reason.empty())
            reason = HiddenOrUnreadable(checked);
    }
    return reason.empty() ? Outcome<> {} : Failed(std::move(reason));
}

std::string OutputPrefixMessage(const std::string& prefix, const std::string& reason)
{
    // The full stop is added after reason, so reasons are worded without one.
    return "The result records cannot be saved under the name given by file=" + ShownPrefix(prefix) + ": " + reason
        + ". The task ends now: start it again with another name.";
}

std::string SaveFolderRefusal(const std::string& prefix, const std::string& shown, const std::string& reason)
{
    return "No result record can be saved in " + shown + " (file=" + ShownPrefix(prefix) + "): " + reason
           + ". The session would be lost. Make the folder if it is missing, or let it be written (a memory stick's "
             "write-protect switch off, write permission for this user), or start the task in a study folder that "
             "can be written to; tangram-check says whether one can.";
}

std::string AddressRefusal(const std::vector<std::string>& arguments, const std::string& prefix,
                           const std::string& shown)
{
    // An empty prefix gets this message only when file= was given; without the key it goes on to
    // the general check.
    if (PrefixArgument(arguments) != 0 && prefix.empty())
        return "The address gives no participant's code after file=, so the records would be named _001.txt. "
               "Open the page again with the code, for example index.html?file=P01.";
    // prefix is what gets checked, while shown is what the message quotes.
    if (const Outcome<> named = CheckOutputPrefix(prefix); !named.ok())
        return OutputPrefixMessage(shown, named.reason);
    return {};
}

std::string MisspeltCodeKey(const std::vector<std::string>& keys)
{
    constexpr std::string_view kKey = "file";
    // Only A to Z are folded, whatever the locale. The size test comes first because std::equal
    // takes its length from key alone and would otherwise run past the end of kKey.
    const auto sameLetters = [kKey](const std::string& key) {
        return key.size() == kKey.size() && std::equal(key.begin(), key.end(), kKey.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               });
    };
    // A correct key anywhere settles the matter: 'File' alone is reported, 'File' beside 'file' is
    // not.
    if (std::find(keys.begin(), keys.end(), kKey) != keys.end())
        return {};
    const auto slip = std::find_if(keys.begin(), keys.end(), sameLetters);
    if (slip == keys.end())
        return {};
    return "The address gives the code as " + *slip + "=, which the page does not read: the code goes after file= in "
           "small letters, for example index.html?file=P01. Open the page again with it.";
}

std::string StartRefusal(const std::vector<std::string>& arguments, const std::string& prefix, const std::string& unheld)
{
    // The words are checked first because the prefix check sees only what stands before the blank:
    // for 'file=P 01' it would get 'P' and could accept it.
    if (Outcome<> words = CheckPrefixWords(arguments); !words.ok())
        return std::move(words.reason);
    if (const Outcome<> named = CheckOutputPrefix(prefix, unheld); !named.ok())
        return OutputPrefixMessage(prefix, named.reason);
    return {};
}
