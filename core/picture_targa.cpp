/*
 * Decodes a Targa picture from its bytes into a pixel buffer that runs top-down and left to right,
 * whatever order the file stores. Targa judges the header as a whole, lets the caller's size check
 * refuse before any pixels are allocated, turns the colour map into a palette, then walks plain
 * and run-length data through one packet loop. Colour and SeeThroughAt read the same stored bytes
 * separately: the colours go into the picture, and the alpha marks are gathered beside it until
 * the last pixel is placed.
 */
#include "picture_formats.h"

#include <algorithm>
#include <string>
#include <vector>

namespace picture_formats {
namespace {

constexpr std::size_t kHeader = 18;

// Adding 15, just under half of 31, makes the division round to the nearest value, so both ends of
// the range are reached: 0 gives 0, 16 gives 4095 / 31 = 132 and 31 gives 7920 / 31 = 255.
std::uint32_t Widen5(std::uint32_t value)
{
    return (value * 255 + 15) / 31;
}

// One stored pixel, little-endian blue first, as the colour it shows.
std::uint32_t Colour(const unsigned char* p, int bytes, bool grey)
{
    if (grey)
        return Opaque(p[0], p[0], p[0]);
    if (bytes == 2) {
        // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; the top bit is left to
        // SeeThroughAt. 0x7C00 gives 31, 0, 0, a full red.
        const std::uint32_t v = p[0] | std::uint32_t { p[1] } << 8;
        return Opaque(Widen5(v >> 10 & 31), Widen5(v >> 5 & 31), Widen5(v & 31));
    }
    return Opaque(p[2], p[1], p[0]);
}

// Whether one stored pixel or map entry is marked less than opaque, in a picture whose
// header gives it alpha bits: a fourth byte, a grey pixel's second, or the top bit of
// a 16-bit colour.
bool SeeThroughAt(const unsigned char* p, int bytes, bool grey)
{
    if (bytes == 4)
        return p[3] < 255;
    if (bytes == 2)
        return grey ? p[1] < 255 : (p[1] & 0x80) == 0;
    return false;
}

} // namespace

PictureRead Targa(std::string_view data, const SizeCheck& fits)
{
    // Neither reader checks its offset, so the length test below must come before the first use.
    // Going through unsigned char keeps a byte of 0x80 or more from turning negative.
    const auto byte = [&](std::size_t at) { return std::uint32_t { static_cast<unsigned char>(data[at]) }; };
    const auto word = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    constexpr const char* kNone = "not a picture (PNG, JPEG, GIF, BMP or Targa)";
    if (data.size() < kHeader)
        return Failure(PictureStatus::NotAPicture, kNone);
    const std::uint32_t idBytes = byte(0);
    const std::uint32_t mapType = byte(1);
    const std::uint32_t type = byte(2);
    const std::uint32_t mapFirst = word(3);
    // Without a colour map its fields mean nothing, whatever they hold.
    const std::uint32_t mapLength = mapType == 1 ? word(5) : 0;
    const std::uint32_t mapBits = byte(7);
    const std::int64_t width = word(12);
    const std::int64_t height = word(14);
    const std::uint32_t bits = byte(16);
    const std::uint32_t descriptor = byte(17);

    // With no signature, only a header that makes sense makes a Targa picture.
    const bool runLength = type >= 9;
    const std::uint32_t kind = runLength ? type - 8 : type;  // 1 mapped, 2 true colour, 3 grey
    const bool mapped = kind == 1;
    const bool grey = kind == 3;
    // Types 4 to 8 must be refused here: type 4, say, leaves kind 4, which is neither mapped nor
    // grey and so would be sized as true colour.
    const bool known = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
    const bool mapFits = mapType == 0 ? !mapped : mapType == 1 && (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    const bool bitsFit = mapped ? bits == 8 : grey ? bits == 8 || bits == 16 : bits == 15 || bits == 16 || bits == 24 || bits == 32;
    if (!known || !mapFits || !bitsFit || (descriptor & 0xC0) != 0)
        return Failure(PictureStatus::NotAPicture, kNone);
    if (width == 0 || height == 0)
        return Damaged("Targa", "it has no pixels");
    if (PictureRead fit = fits(width, height); fit.status != PictureStatus::Read)
        return fit;

    const int mapEntryBytes = mapType ? static_cast<int>((mapBits + 7) / 8) : 0;
    const int pixelBytes = static_cast<int>((bits + 7) / 8);
    // The first pixel byte, after header, id bytes and map. Once this fits the data, the palette
    // loop can read each entry without a check of its own.
    std::size_t at = kHeader + idBytes + std::size_t { mapLength } * static_cast<std::size_t>(mapEntryBytes);
    if (at > data.size())
        return Damaged("Targa", kEndsEarly);
    // Alpha only where the header counts bits for it, and 15-bit colours have none.
    const bool alpha = (descriptor & 0x0F) != 0;
    struct Stored {
        std::uint32_t colour;
        bool seeThrough;
    };
    std::vector<Stored> palette;
    for (std::uint32_t i = 0; i < mapLength; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + kHeader + idBytes + i * std::uint32_t(mapEntryBytes);
        palette.push_back({ Colour(p, mapEntryBytes, false), alpha && mapBits != 15 && SeeThroughAt(p, mapEntryBytes, false) });
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Mapped pixels must have passed outsideMap first, as the palette is indexed unchecked. With
    // mapFirst 16, a stored 20 shows entry 4.
    const auto shown = [&](const unsigned char* p) {
        if (!mapped)
            return Stored { Colour(p, pixelBytes, grey), alpha && bits != 15 && SeeThroughAt(p, pixelBytes, grey) };
        return palette[p[0] - mapFirst];
    };
    // Why a stored pixel cannot be shown, empty when it can: a colour number the map
    // does not hold would show as black, which is no colour the file gives.
    const auto outsideMap = [&](const unsigned char* p) -> std::string {
        const std::uint32_t index = p[0];
        if (index >= mapFirst && index - mapFirst < palette.size())
            return {};
        const std::string number = "a pixel's colour number, " + std::to_string(index) + ", ";
        if (mapFirst == 0)
            return number + "is past the " + std::to_string(palette.size()) + " colours of its colour map";
        return number + "lies outside its colour map, which holds " + std::to_string(mapFirst) + " to "
            + std::to_string(std::int64_t { mapFirst } + std::int64_t(palette.size()) - 1);
    };
    SeeThrough seeThrough;

    PictureRead read = Blank(width, height);
    if (read.status != PictureStatus::Read)
        return read;
    const bool topDown = descriptor & 0x20;
    const bool rightToLeft = descriptor & 0x10;
    const std::int64_t count = width * height;
    std::int64_t done = 0;
    // done alone fixes the place, so pixels must arrive in stored order. In a bottom-up picture 4
    // wide and 3 high, pixel 2 is row 0, column 2, which lands in y 2 at index 10.
    const auto put = [&](const Stored& pixel) {
        const std::int64_t row = done / width;
        const std::int64_t column = done % width;
        const std::int64_t y = topDown ? row : height - 1 - row;
        const std::int64_t x = rightToLeft ? width - 1 - column : column;
        read.value.pixels[static_cast<std::size_t>(y * width + x)] = pixel.colour;
        if (pixel.seeThrough)
            seeThrough.Add(pixel.colour);
        ++done;
    };
    while (done < count) {
        std::int64_t packet = 1;
        bool repeat = false;
        if (runLength) {
            if (at >= data.size())
                return Damaged("Targa", kEndsEarly);
            // The top bit marks a repeat and the low seven hold the length less one: 0x83 is one
            // stored pixel shown 4 times, 0x03 is 4 stored pixels.
            repeat = bytes[at] & 0x80;
            packet = (bytes[at] & 0x7F) + 1;
            ++at;
        } else {
            packet = count;
        }
        if (packet > count - done)
            return Damaged("Targa", "a run-length packet goes on past the picture's last pixel");
        const std::int64_t stored = repeat ? 1 : packet;
        // at never exceeds the data's size here, so the unsigned subtraction cannot wrap.
        if (static_cast<std::int64_t>(data.size() - at) < stored * pixelBytes)
            return Damaged("Targa", kEndsEarly);
        for (std::int64_t i = 0; mapped && i < stored; ++i)
            if (const std::string why = outsideMap(bytes + at + static_cast<std::size_t>(i * pixelBytes)); !why.empty())
                return Damaged("Targa", why);
        for (std::int64_t i = 0; i < packet; ++i)
            put(shown(bytes + at + static_cast<std::size_t>((repeat ? 0 : i) * pixelBytes)));
        at += static_cast<std::size_t>(stored * pixelBytes);
    }
    seeThrough.Into(read.value);
    return read;
}

} // namespace picture_formats
