// Any bytes at all, as a picture file: an answer every time, never a crash, and a
// picture only with every pixel there.
#include "picture.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Small enough that every decode is quick, large enough for every code path.
    constexpr std::int64_t kBudget = 1LL << 20;
    const PictureRead read = DecodePicture(std::string_view(reinterpret_cast<const char*>(data), size), kBudget);
    if (read.status != PictureStatus::Read) {
        if (read.reason.empty() || read.value.pixels)
            __builtin_trap();
        return 0;
    }
    if (read.value.width <= 0 || read.value.height <= 0 || read.value.bytes() > kBudget)
        __builtin_trap();
    // Every pixel is read, so that the sanitizer sees one that was never written.
    std::uint32_t all = 0xFF000000u;
    for (std::int64_t i = 0; i < std::int64_t { read.value.width } * read.value.height; ++i)
        all &= read.value.pixels[static_cast<std::size_t>(i)];
    if ((all & 0xFF000000u) != 0xFF000000u)
        __builtin_trap();
    // Transparent pixels are among the picture's, and the colour they show is one it could.
    const Picture& picture = read.value;
    if (picture.transparentPixels < 0 || picture.transparentPixels > std::int64_t { picture.width } * picture.height
        || (picture.transparentShows && (picture.transparentPixels == 0 || *picture.transparentShows >> 24 != 0xFF)))
        __builtin_trap();
    return 0;
}
