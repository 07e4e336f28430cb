/*
 * Makes the results decoders hand back: a refusal with its status and words, or a black picture
 * ready to be decoded into. Damaged and Unsupported only word the reason and pass it to Failure,
 * which leaves the picture empty.
 */
#include "picture_decoding.h"

#include <algorithm>
#include <cstdlib>

namespace picture_formats {

PictureRead Failure(PictureStatus status, std::string reason)
{
    return { status, {}, std::move(reason) };
}

PictureRead Damaged(const char* format, const std::string& why)
{
    return Failure(PictureStatus::Damaged, std::string("damaged ") + format + " picture: " + why);
}

PictureRead Unsupported(const char* format, const std::string& what)
{
    return Failure(PictureStatus::Unsupported, std::string("a ") + format + " picture of a kind not read here (" + what + ")");
}

PictureRead Blank(std::int64_t width, std::int64_t height)
{
    PictureRead read;
    // Width and height must have passed the size check, as neither this product nor the casts to
    // int below test their range.
    const auto count = static_cast<std::size_t>(width * height);
    // At least one pixel, since malloc may answer a size of zero with null, which would read as
    // memory running out.
    read.value.pixels.reset(static_cast<std::uint32_t*>(std::malloc(std::max<std::size_t>(count, 1) * 4)));
    if (!read.value.pixels)
        return Failure(PictureStatus::TooLarge, "not enough memory for " + std::to_string(width) + " by "
                           + std::to_string(height) + " pixels");
    std::fill_n(read.value.pixels.get(), count, Opaque(0, 0, 0));
    read.value.width = static_cast<int>(width);
    read.value.height = static_cast<int>(height);
    return read;
}

} // namespace picture_formats
