#include "picture_formats.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace picture_formats {
namespace {

// Compressed picture data that may still follow the last row: the stream's end and
// check value, split across chunks however an encoder likes. Inflating any more
// would only show how far a small file can inflate: up to a thousandfold.
constexpr std::size_t kDataAfterRows = 64 * 1024;

struct PngInput {
    std::string_view data;
    std::size_t position = 0;
    std::vector<std::pair<std::size_t, std::size_t>> pictureData;  // where IDAT chunks lie, in file order
    std::size_t nextChunk = 0;    // the first of them not wholly before the position
    bool lastRow = false;         // set when the last row is asked for
    std::size_t allowance = 0;    // the IDAT bytes that may still be read from then on
    std::size_t dataAfterRows = 0;
    char message[256] = {};
};

// Where the IDAT chunks lie, each whole from its length to its check value, as far as
// the file's chunks can be followed. The chunk's frame counts with its data, or
// thousands of empty chunks would cost nothing against the allowance yet take libpng
// a call each.
std::vector<std::pair<std::size_t, std::size_t>> PictureDataRanges(std::string_view data)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t at = 8; data.size() - at >= 12 && at < data.size();) {
        std::size_t length = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            length = length << 8 | static_cast<unsigned char>(data[i]);
        // A chunk cut off by the file's end still counts, up to there.
        const std::size_t end = length > data.size() - at - 12 ? data.size() : at + 12 + length;
        if (data.substr(at + 4, 4) == "IDAT")
            ranges.emplace_back(at, end);
        if (length > data.size() - at - 12)
            break;
        at += 12 + length;
    }
    return ranges;
}

void ReadData(png_structp png, png_bytep into, std::size_t count)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->data.size() - input->position)
        png_error(png, kEndsEarly);
    if (input->lastRow) {
        // Reads go forward, so each chunk is passed once, and the time stays linear in the file.
        const std::size_t from = input->position;
        const std::size_t to = from + count;
        const auto& chunks = input->pictureData;
        std::size_t& next = input->nextChunk;
        while (next < chunks.size() && chunks[next].second <= from)
            ++next;
        for (std::size_t i = next; i < chunks.size() && chunks[i].first < to; ++i)
            input->dataAfterRows += std::min(to, chunks[i].second) - std::max(from, chunks[i].first);
        if (input->dataAfterRows > input->allowance)
            png_error(png, "the compressed data goes on past the picture");
    }
    std::memcpy(into, input->data.data() + input->position, count);
    input->position += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(input->message, sizeof input->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng leaves by longjmp on any damage, so these two frames hold nothing that
// needs a destructor; what they fill lives in their callers.
bool ReadHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Extra data after the picture is damage, not a warning: it is how a small file
    // inflates to gigabytes.
    png_set_benign_errors(png, 0);
    // No colour management here, so ancillary chunks are only something to get wrong.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return true;
}

// How ReadRows leaves a PNG's rows for Settle to make pixels of: one palette index a
// byte at the start of each row's room in the picture; blue, green, red and alpha in
// the picture's own pixels; or those four in 16 bits each, big-endian, in a buffer of
// their own.
enum class Layout { Indices, Bgra, Bgra16 };

Layout LayoutOf(int colourType, int depth)
{
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        return Layout::Indices;
    return depth == 16 ? Layout::Bgra16 : Layout::Bgra;
}

std::size_t PixelBytes(Layout layout)
{
    return layout == Layout::Indices ? 1 : layout == Layout::Bgra ? 4 : 8;
}

// Reads every row to rows, each stride bytes after the one before.
bool ReadRows(png_structp png, png_infop info, PngInput& input, Layout layout, unsigned char* rows, std::size_t stride)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (layout == Layout::Indices) {
        // Indices are looked up in Settle, since libpng shows one past the palette as black.
        png_set_packing(png);
    } else {
        // Grey of 1, 2 or 4 bits to 8, and a tRNS chunk to alpha, as every kind with
        // alpha already has it; opaque alpha added to the rest.
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != std::size_t { width } * PixelBytes(layout))
        png_error(png, "unexpected pixel layout");
    // Row by row, since a table of row addresses can outgrow a one-pixel-wide picture.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (pass == passes - 1 && y == height - 1) {
                // The last row's read also finishes the data: at most that row stored
                // uncompressed (its stored bytes are at most those it is read into
                // here), then the stream's end.
                input.lastRow = true;
                input.allowance = 2 * (png_get_rowbytes(png, info) + 1) + kDataAfterRows;
            }
            png_read_row(png, rows + std::size_t { y } * stride, nullptr);
        }
    }
    // Up to the end: a file cut after its last row is as damaged as one cut before.
    png_read_end(png, nullptr);
    return true;
}

// Makes 0xFFRRGGBB pixels of what ReadRows left, counting those stored less than
// opaque; empty, or why the picture is damaged.
std::string Settle(png_structp png, png_infop info, Layout layout, const unsigned char* wide, Picture& picture)
{
    SeeThrough seeThrough;
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    std::uint32_t* pixels = picture.pixels.get();
    if (layout == Layout::Indices) {
        png_colorp colours = nullptr;
        int colourCount = 0;
        png_get_PLTE(png, info, &colours, &colourCount);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        for (int y = 0; y < picture.height; ++y) {
            std::uint32_t* row = pixels + std::size_t(y) * std::size_t(picture.width);
            const auto* indices = reinterpret_cast<const unsigned char*>(row);
            // From the right, so that each index is taken before a pixel covers it.
            for (int x = picture.width - 1; x >= 0; --x) {
                const int index = indices[x];
                if (index >= colourCount)
                    return "a pixel's colour number, " + std::to_string(index) + ", is past the "
                        + std::to_string(colourCount) + " colours of its palette";
                row[x] = Opaque(colours[index].red, colours[index].green, colours[index].blue);
                if (index < alphaCount && alphas[index] < 0xFF)
                    seeThrough.Add(row[x]);
            }
        }
    } else if (layout == Layout::Bgra) {
        for (std::size_t i = 0; i < count; ++i) {
            if (pixels[i] >> 24 != 0xFF) {
                pixels[i] |= 0xFF000000u;
                seeThrough.Add(pixels[i]);
            }
        }
    } else {
        // The high byte of each colour, as libpng would strip it; alpha in full.
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* p = wide + 8 * i;
            pixels[i] = Opaque(p[4], p[2], p[0]);
            if ((p[6] << 8 | p[7]) != 0xFFFF)
                seeThrough.Add(pixels[i]);
        }
    }
    seeThrough.Into(picture);
    return {};
}

// A width or height from the header: big-endian.
std::int64_t Dimension(std::string_view data, std::size_t at)
{
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<unsigned char>(data[i]);
    return value;
}

} // namespace

PictureRead Png(std::string_view data, const SizeCheck& fits)
{
    // The size the header claims is refused before anything after it is read, once its
    // check value says it is the size written: a changed bit is damage, not a size.
    if (data.size() >= 33 && data.substr(12, 4) == "IHDR"
        && crc32(0, reinterpret_cast<const Bytef*>(data.data() + 12), 17) == std::uint32_t(Dimension(data, 29)))
        if (PictureRead fit = fits(Dimension(data, 16), Dimension(data, 20)); fit.status != PictureStatus::Read)
            return fit;
    PngInput input { data, 0, PictureDataRanges(data) };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Failure(PictureStatus::TooLarge, "not enough memory to read it");
    }
    png_set_read_fn(png, &input, ReadData);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    PictureRead read;
    if (!ReadHeader(png, info, width, height)) {
        read = Damaged("PNG", input.message);
    } else if (read = fits(width, height); read.status == PictureStatus::Read) {
        read = Blank(width, height);
        const Layout layout = LayoutOf(png_get_color_type(png, info), png_get_bit_depth(png, info));
        // 16-bit rows are read whole, since interlaced passes each fill part of every row.
        std::vector<unsigned char> wide;
        if (read.status == PictureStatus::Read && layout == Layout::Bgra16) {
            try {
                wide.resize(std::size_t { width } * height * 8);
            } catch (const std::bad_alloc&) {
                read = Failure(PictureStatus::TooLarge, "not enough memory to read it");
            }
        }
        if (read.status == PictureStatus::Read) {
            unsigned char* rows = wide.empty() ? reinterpret_cast<unsigned char*>(read.value.pixels.get()) : wide.data();
            if (!ReadRows(png, info, input, layout, rows, std::size_t { width } * (wide.empty() ? 4 : 8)))
                read = Damaged("PNG", input.message);
            else if (const std::string why = Settle(png, info, layout, wide.data(), read.value); !why.empty())
                read = Damaged("PNG", why);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

} // namespace picture_formats
