/*
 * Decodes an uncompressed BMP held in memory into opaque 0xFFRRGGBB pixels, top row first. The
 * header fields come first, then the colour masks, the caller's size check and the palette; only
 * after these is room for the picture allocated and each stored row written into it. The readers
 * in Bytes do no bounds checks, so each test of the data's size has to stay ahead of the reads it
 * covers. Pixels stored with less than full alpha still come out opaque and are tallied apart.
 */
#include "picture_formats.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace picture_formats {
namespace {

struct Bytes {
    std::string_view data;
    // Through unsigned char, since a signed char of 0xFF would widen to 0xFFFFFFFF and swamp the
    // bytes joined to it.
    std::uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(data[at]); }
    // Low byte first: 0x34 then 0x12 gives 0x1234.
    std::uint32_t Word(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
    std::uint32_t Long(std::size_t at) const { return Word(at) | Word(at + 2) << 16; }
};

// One colour of a pixel packed under a mask, widened to eight bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t largest = 0;

    explicit Channel(std::uint32_t m) : mask(m)
    {
        // A zero mask keeps shift at 0, as countr_zero would give 32, too far to shift a 32-bit
        // value; From then yields 0. Mask 0x03E0 gives shift 5 and largest 31.
        if (mask != 0) {
            shift = std::countr_zero(mask);
            largest = mask >> shift;
        }
    }
    std::uint32_t From(std::uint32_t pixel) const
    {
        // 64 bits, since a wide mask times 255 outgrows 32. Adding half the divisor rounds to
        // nearest: 16 of 31 becomes (4080 + 15) / 31 = 132.
        const std::uint64_t value = (pixel & mask) >> shift;
        return largest == 0 ? 0 : static_cast<std::uint32_t>((value * 255 + largest / 2) / largest);
    }
};

} // namespace

PictureRead Bmp(std::string_view data, const SizeCheck& fits)
{
    const Bytes in { data };
    constexpr std::size_t kFileHeader = 14;
    // These 26 bytes cover the two reads below and every field of the 12-byte header, whose last
    // ends at byte 26.
    if (data.size() < kFileHeader + 12)
        return Damaged("BMP", kEndsEarly);
    const std::uint32_t pixelsAt = in.Long(10);
    const std::uint32_t headerSize = in.Long(14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 && headerSize != 108
        && headerSize != 124)
        return Damaged("BMP", "unknown header size " + std::to_string(headerSize));
    // Past this a longer header has at least 54 bytes behind it, enough for the fixed offsets read
    // below, up to the four bytes at 46.
    if (data.size() < kFileHeader + headerSize)
        return Damaged("BMP", kEndsEarly);
    // Signed in the longer headers, where a negative height means rows stored top down;
    // each branch is widened on its own, or the two would meet as unsigned.
    const std::int64_t width = core ? std::int64_t { in.Word(18) } : std::int64_t { static_cast<std::int32_t>(in.Long(18)) };
    const std::int64_t signedHeight
        = core ? std::int64_t { in.Word(20) } : std::int64_t { static_cast<std::int32_t>(in.Long(22)) };
    const std::uint32_t bits = core ? in.Word(24) : in.Word(28);
    const std::uint32_t compression = core ? 0 : in.Long(30);
    const bool topDown = signedHeight < 0;
    // In 64 bits even the lowest 32-bit height, -2147483648, can be negated.
    const std::int64_t height = topDown ? -signedHeight : signedHeight;
    if (width <= 0 || height <= 0)
        return Damaged("BMP", "it has no pixels");

    enum : std::uint32_t { kPlain = 0, kRunLength8 = 1, kRunLength4 = 2, kMasks = 3, kJpeg = 4, kPng = 5, kMasksAlpha = 6 };
    if (compression == kRunLength8 || compression == kRunLength4)
        return Unsupported("BMP", "run-length coded pictures");
    if (compression == kJpeg || compression == kPng)
        return Unsupported("BMP", "pictures that hold a JPEG or PNG");
    if (compression != kPlain && compression != kMasks && compression != kMasksAlpha)
        return Damaged("BMP", "unknown compression " + std::to_string(compression));
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Damaged("BMP", "unknown number of bits per pixel, " + std::to_string(bits));
    if (compression != kPlain && bits != 16 && bits != 32)
        return Damaged("BMP", "colour masks with " + std::to_string(bits) + " bits per pixel");

    // Red, green, blue and alpha; without masks of its own a pixel has no alpha, and a
    // 32-bit one's fourth byte is unused.
    std::uint32_t masks[4] = { 0x7C00, 0x03E0, 0x001F, 0 };
    if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    if (compression != kPlain) {
        // After a 40-byte header the masks follow it; longer headers hold them, and
        // from 56 bytes on the alpha mask too.
        const std::size_t at = kFileHeader + 40;
        const std::size_t count = (compression == kMasksAlpha && headerSize == 40) || headerSize >= 56 ? 4 : 3;
        // Tested anew because after a 40-byte header the masks lie beyond what the header size
        // check covered.
        if (data.size() < at + 4 * count)
            return Damaged("BMP", kEndsEarly);
        for (std::size_t i = 0; i < count; ++i)
            masks[i] = in.Long(at + 4 * i);
    }

    // Masks that follow a 40-byte header push the palette back: with three of them it starts at 14
    // + 40 + 12 = 66. Longer headers already count theirs in headerSize.
    const std::size_t paletteAt = kFileHeader + headerSize + (compression == kMasks && headerSize == 40 ? 12 : 0)
        + (compression == kMasksAlpha && headerSize == 40 ? 16 : 0);
    // Also keeps pixelsAt - paletteAt, unsigned, from wrapping where the palette's entries are
    // counted.
    if (pixelsAt < paletteAt)
        return Damaged("BMP", "its pixel data is said to begin inside its header");

    if (PictureRead fit = fits(width, height); fit.status != PictureStatus::Read)
        return fit;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, and 151 / 32
    // * 4 gives 16 bytes for the 15 in use.
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    // The first test keeps the subtraction from wrapping. The last row must be there with its
    // padding too.
    if (pixelsAt > data.size() || static_cast<std::int64_t>(data.size() - pixelsAt) < stride * height)
        return Damaged("BMP", kEndsEarly);

    // The palette lies between the headers and the pixel data, both within the file now.
    const std::size_t entryBytes = core ? 3 : 4;
    std::size_t entries = 0;
    if (bits <= 8) {
        const std::uint32_t used = core ? 0 : in.Long(46);
        // Zero, or more than an index can reach, means a full table: 16 entries at 4 bits.
        entries = used == 0 || used > (1u << bits) ? std::size_t { 1 } << bits : used;
        // Some writers give fewer entries than they say; what the file holds counts,
        // and a pixel that needs more is damage.
        entries = std::min(entries, (pixelsAt - paletteAt) / entryBytes);
    }
    std::uint32_t palette[256];
    std::fill(std::begin(palette), std::end(palette), Opaque(0, 0, 0));
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = paletteAt + i * entryBytes;
        // Stored blue, green, red; the fourth byte of a longer entry is passed over.
        palette[i] = Opaque(in.Byte(at + 2), in.Byte(at + 1), in.Byte(at));
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    const std::uint32_t opaque = masks[3];
    SeeThrough seeThrough;

    PictureRead read = Blank(width, height);
    if (read.status != PictureStatus::Read)
        return read;
    for (std::int64_t row = 0; row < height; ++row) {
        const std::size_t from = pixelsAt + static_cast<std::size_t>(row * stride);
        // In a bottom-up picture of height 3 the first stored row lands on y = 2.
        const std::int64_t y = topDown ? row : height - 1 - row;
        std::uint32_t* out = read.value.pixels.get() + y * width;
        for (std::int64_t x = 0; x < width; ++x) {
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x * bits);
                const std::uint32_t byte = in.Byte(from + bit / 8);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // the second byte, shifted by 8 - 4 - 4 = 0, so its low half.
                const std::uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= entries)
                    return Damaged("BMP", "a pixel's colour number, " + std::to_string(index) + ", is past the "
                                       + std::to_string(entries) + " colours of its palette");
                out[x] = palette[index];
            } else if (bits == 24) {
                const std::size_t at = from + static_cast<std::size_t>(x * 3);
                out[x] = Opaque(in.Byte(at + 2), in.Byte(at + 1), in.Byte(at));
            } else {
                const std::size_t at = from + static_cast<std::size_t>(x * bits / 8);
                const std::uint32_t pixel = bits == 16 ? in.Word(at) : in.Long(at);
                out[x] = Opaque(red.From(pixel), green.From(pixel), blue.From(pixel));
                // One clear alpha bit is enough to count. With no alpha mask both sides are 0 and
                // nothing is tallied.
                if ((pixel & opaque) != opaque)
                    seeThrough.Add(out[x]);
            }
        }
    }
    seeThrough.Into(read.value);
    return read;
}

} // namespace picture_formats
