/*
 * Reads files for the collector in three depths: FileStart takes the first bytes, FileMentions
 * searches a file in pieces of bounded size, and ReadFileBytes loads it whole up to kLargestData.
 * The first two report a file they cannot open as empty or as not holding the text, while
 * ReadFileBytes gives a reason fit for a message.
 */
#include "file_reading.h"

#include "file_names.h"
#include "text_encoding.h"
#include "whole_file.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

std::string FileStart(const std::filesystem::path& path, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    // A file shorter than count ends the read early without setting bad, and gcount then gives the
    // bytes that did arrive.
    bytes.resize(file.bad() ? 0 : static_cast<std::size_t>(file.gcount()));
    return bytes;
}

bool FileMentions(const std::filesystem::path& path, std::string_view text)
{
    std::ifstream file(path, std::ios::binary);
    constexpr std::size_t kPiece = 1 << 20;
    // Each piece starts with the last bytes of the one before, so that text split
    // between two pieces is still found.
    std::string piece;
    for (;;) {
        // One byte less than the text is enough: for a text of 5 bytes, 4 are kept, which can
        // begin a match but not hold one.
        const std::size_t kept = std::min(piece.size(), text.size() - 1);
        piece.erase(0, piece.size() - kept);
        piece.resize(kept + kPiece);
        file.read(piece.data() + kept, static_cast<std::streamsize>(kPiece));
        const std::size_t got = static_cast<std::size_t>(file.gcount());
        piece.resize(kept + got);
        // Searched before the end is tested, because the last, short read sets the stream's end
        // state and still delivers bytes.
        if (piece.find(text) != std::string::npos)
            return true;
        if (got == 0 || !file)
            return false;
    }
}

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    // Bytes outside A to Z stay as they are, so UTF-8 sequences survive and the locale plays no
    // part.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

std::string Shown(const fs::path& path)
{
    // For display only: the conversion can change a name's bytes, so the result may not open the
    // file.
    return ToUtf8(Utf8OfPath(path), TextEncoding::Auto);
}

Outcome<std::string> ReadFileBytes(const fs::path& path)
{
    WholeFile file = ReadWholeFile(path, kLargestData);
    switch (file.status) {
    case WholeFileStatus::Read: return Worked(std::move(file.value));
    case WholeFileStatus::TooLarge:
        return Failed<std::string>("larger than " + MegabytesText(kLargestData)
                                   + ", far too large to be a record or jsPsych data");
    // This reason is passed on as it stands, without the prefix that the default case adds.
    case WholeFileStatus::NotAFile: return Failed<std::string>(file.reason);
    default: return Failed<std::string>("cannot read: " + file.reason);
    }
}
