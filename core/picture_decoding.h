#pragma once

// What every decoder builds on: its refusals in words and the room it decodes into.
#include "picture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace picture_formats {

// A Read status when a picture of width by height pixels may be decoded, else why not.
using SizeCheck = std::function<PictureRead(std::int64_t width, std::int64_t height)>;

PictureRead Failure(PictureStatus status, std::string reason);
// "damaged PNG picture: why"
PictureRead Damaged(const char* format, const std::string& why);
// A variant of a format that is not read here.
PictureRead Unsupported(const char* format, const std::string& what);
inline constexpr const char* kEndsEarly = "the file ends before the picture does";

// Room for width by height pixels, left black; Read, or TooLarge when memory runs out.
PictureRead Blank(std::int64_t width, std::int64_t height);

// What a decoder may take beside the picture itself while decoding it.
inline std::int64_t WorkingBytes(std::int64_t pictureBytes)
{
    return 2 * pictureBytes + 16LL * 1024 * 1024;
}

inline std::uint32_t Opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Tallies the pixels a file marks transparent, for the picture's two fields on them.
class SeeThrough {
public:
    // That many such pixels, as the colour they show.
    void Add(std::uint32_t shows, std::int64_t count = 1)
    {
        if (count <= 0)
            return;
        if (m_count == 0)
            m_shows = shows;
        else if (m_shows != shows)
            m_shows.reset();
        m_count += count;
    }
    void Into(Picture& picture) const
    {
        picture.transparentPixels = m_count;
        picture.transparentShows = m_shows;
    }

private:
    std::int64_t m_count = 0;
    std::optional<std::uint32_t> m_shows;
};

} // namespace picture_formats
