/*
 * Turns a file or a block of bytes into a decoded picture, or into a status with a reason.
 * ReadPicture loads the file and passes its bytes to DecodePicture, which picks a format reader by
 * the leading bytes. Each reader is handed the same size check, so the limits and their wording
 * are set in one place.
 */
#include "picture.h"

#include "picture_formats.h"

#include "whole_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using namespace picture_formats;

bool StartsWith(std::string_view data, std::string_view signature)
{
    // Data shorter than the signature yields a shorter piece, which compares unequal.
    return data.substr(0, signature.size()) == signature;
}

} // namespace

PictureRead ReadPicture(const std::string& path, std::int64_t budgetBytes)
{
    WholeFile file = ReadWholeFile(path, kLargestFileBytes);
    switch (file.status) {
    case WholeFileStatus::Read: break;
    case WholeFileStatus::Missing: return Failure(PictureStatus::Missing, file.reason);
    case WholeFileStatus::NotAFile:
    case WholeFileStatus::Unreadable: return Failure(PictureStatus::Unreadable, file.reason);
    case WholeFileStatus::TooLarge:
        return Failure(PictureStatus::TooLarge, "the file is too large for a picture (over " + MegabytesText(kLargestFileBytes) + ")");
    }
    return DecodePicture(file.value, budgetBytes);
}

PictureRead DecodePicture(std::string_view data, std::int64_t budgetBytes)
{
    if (data.empty())
        return Failure(PictureStatus::Damaged, "the file is empty");

    // A larger budget cannot raise the limit for a single picture.
    const std::int64_t limit = std::min(kLargestPictureBytes, budgetBytes);
    const SizeCheck fits = [limit](std::int64_t width, std::int64_t height) {
        // Headers claim up to 2^32 each way: the product must not overflow first.
        const std::int64_t bytes = width > 0 && height > std::numeric_limits<std::int64_t>::max() / 4 / width
            ? std::numeric_limits<std::int64_t>::max()
            : width * height * 4;
        if (bytes <= limit)
            return PictureRead {};
        const std::string size = std::to_string(width) + " by " + std::to_string(height) + " pixels";
        // 6000 by 6000 needs 144,000,000 bytes, over the single-picture limit of 134,217,728. 5000
        // by 5000 needs 100,000,000 and fails only when less budget than that is passed in.
        if (bytes > kLargestPictureBytes)
            return Failure(PictureStatus::TooLarge, "the picture is too large: " + size + " (at most " + MegabytesText(kLargestPictureBytes) + " decoded)");
        return Failure(PictureStatus::TooLarge, "the picture is too large: " + size + " would pass the " + MegabytesText(kPictureBudgetBytes)
                           + " that all pictures together may take");
    };
    if (StartsWith(data, std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return Png(data, fits);
    if (StartsWith(data, "\xFF\xD8\xFF"))
        return Jpeg(data, fits);
    if (StartsWith(data, "GIF87a") || StartsWith(data, "GIF89a"))
        return Gif(data, fits);
    if (StartsWith(data, "BM"))
        return Bmp(data, fits);
    // Tried last, with no signature test: whatever matched nothing above ends up here, so a new
    // format's test must come before it.
    return Targa(data, fits);
}
