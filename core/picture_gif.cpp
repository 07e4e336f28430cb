#include "picture_formats.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace picture_formats {
namespace {

struct GifInput {
    std::string_view data;
    std::size_t position = 0;
};

int ReadData(GifFileType* gif, GifByteType* into, int count)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t taken = std::min(static_cast<std::size_t>(std::max(count, 0)), input->data.size() - input->position);
    std::memcpy(into, input->data.data() + input->position, taken);
    input->position += taken;
    return static_cast<int>(taken);
}

std::string Words(int error)
{
    // A short read is the usual cause and the library's words for it speak of a file handle.
    if (error == D_GIF_ERR_READ_FAILED)
        return kEndsEarly;
    const char* words = GifErrorString(error);
    return words ? words : "error " + std::to_string(error);
}

struct Close {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// Reads past an extension before the first picture, keeping the colour index that a
// graphic control extension makes transparent, or -1 where it makes none.
bool ReadExtension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    // The block's length, then its flags, a delay of two bytes and the index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        transparent = block[1] & 1 ? block[4] : -1;
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// The rows of an interlaced picture in the order they are stored.
std::vector<int> RowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    for (const auto& [first, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
        for (int y = first; y < height; y += step)
            order.push_back(y);
    return order;
}

// Where giflib decodes broken data without a word, making pixels up: a code used
// before it is defined, or a run that begins with a code for no colour. The codes are
// taken as giflib takes them, from at (just past the code size) up to the picture's
// last pixel; what ends early giflib tells itself. Empty when nothing is broken.
std::string BrokenCodes(std::string_view data, std::size_t at, int codeSize, std::int64_t pixels)
{
    constexpr int kLargestCode = 4095;
    const int clear = 1 << codeSize;
    const int end = clear + 1;
    int bits = codeSize + 1;
    int running = clear + 2;  // two past the code the next one read defines
    int last = -1;            // none just after a clear code
    int defined = end;        // the highest code defined, where the table is full at the largest
    // How many pixels each code stands for.
    std::vector<std::int64_t> lengths(kLargestCode + 1, 1);
    std::uint32_t held = 0;
    int heldBits = 0;
    std::size_t blockLeft = 0;
    while (pixels > 0) {
        for (; heldBits < bits; heldBits += 8) {
            if (blockLeft == 0) {
                if (at >= data.size() || data[at] == 0)
                    return {};
                blockLeft = static_cast<unsigned char>(data[at++]);
            }
            if (at >= data.size())
                return {};
            held |= std::uint32_t { static_cast<unsigned char>(data[at++]) } << heldBits;
            --blockLeft;
        }
        const int code = static_cast<int>(held & ((1u << bits) - 1));
        held >>= bits;
        heldBits -= bits;
        if (running < kLargestCode + 2 && ++running > 1 << bits && bits < 12)
            ++bits;
        if (code == clear) {
            bits = codeSize + 1;
            running = clear + 2;
            last = -1;
            defined = end;
            continue;
        }
        if (code == end)
            return {};
        if (last < 0 && code > clear)
            return "its compressed data is broken: code " + std::to_string(code) + " stands where a colour must";
        // The code this one defines, with the previous code's pixels and one more; it
        // may use itself.
        const int defining = last >= 0 && running - 2 > defined ? running - 2 : -1;
        if (code > defined && code != defining)
            return "its compressed data is broken: code " + std::to_string(code) + " comes before it is defined";
        if (defining >= 0) {
            lengths[std::size_t(defining)] = lengths[std::size_t(last)] + 1;
            defined = defining;
        }
        pixels -= lengths[std::size_t(code)];
        last = code;
    }
    return {};
}

} // namespace

// The first picture of the file over its screen; the rest of an animation is not read.
PictureRead Gif(std::string_view data, const SizeCheck& fits)
{
    GifInput input { data };
    int error = 0;
    const std::unique_ptr<GifFileType, Close> gif(DGifOpen(&input, ReadData, &error));
    if (!gif)
        return Damaged("GIF", Words(error));
    const auto damaged = [&] { return Damaged("GIF", Words(gif->Error)); };
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    int transparent = -1;
    do {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return damaged();
        if (record == EXTENSION_RECORD_TYPE && !ReadExtension(gif.get(), transparent))
            return damaged();
        if (record == TERMINATE_RECORD_TYPE)
            return Damaged("GIF", "it holds no picture");
    } while (record != IMAGE_DESC_RECORD_TYPE);
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return damaged();

    const GifImageDesc& image = gif->Image;
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return Damaged("GIF", "it has no pixels");
    // Either leaves nothing of the picture to show, only the black screen.
    if (image.Width <= 0 || image.Height <= 0)
        return Damaged("GIF", "its first frame has no pixels");
    if (image.Left >= gif->SWidth || image.Top >= gif->SHeight)
        return Damaged("GIF", "its first frame lies wholly outside its screen");
    // Every decoded row costs time whether or not it shows, so the picture's own size counts too.
    if (PictureRead fit = fits(std::max(gif->SWidth, image.Width), std::max(gif->SHeight, image.Height));
        fit.status != PictureStatus::Read)
        return fit;
    const ColorMapObject* colours = image.ColorMap ? image.ColorMap : gif->SColorMap;
    if (!colours)
        return Damaged("GIF", "it has no colour table");
    PictureRead read = Blank(gif->SWidth, gif->SHeight);
    if (read.status != PictureStatus::Read)
        return read;
    if (input.position == 0 || input.position > data.size())
        return Damaged("GIF", kEndsEarly);
    const int codeSize = static_cast<unsigned char>(data[input.position - 1]);
    if (const std::string why = BrokenCodes(data, input.position, codeSize, std::int64_t { image.Width } * image.Height);
        !why.empty())
        return Damaged("GIF", why);
    std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(image.Width, 1)));
    // A transparent pixel shows the colour its index stands for, black past the table.
    std::uint32_t palette[256];
    std::fill(std::begin(palette), std::end(palette), Opaque(0, 0, 0));
    for (int i = 0; i < colours->ColorCount && i < 256; ++i)
        palette[i] = Opaque(colours->Colors[i].Red, colours->Colors[i].Green, colours->Colors[i].Blue);
    SeeThrough seeThrough;
    // Viewers leave the screen around a smaller frame see-through; here it stays black.
    const std::int64_t shownWidth = std::min(image.Width, gif->SWidth - image.Left);
    const std::int64_t shownHeight = std::min(image.Height, gif->SHeight - image.Top);
    seeThrough.Add(Opaque(0, 0, 0), std::int64_t { gif->SWidth } * gif->SHeight - shownWidth * shownHeight);
    for (const int y : RowOrder(image.Height, image.Interlace)) {
        if (DGifGetLine(gif.get(), line.data(), image.Width) == GIF_ERROR)
            return damaged();
        for (int x = 0; x < image.Width; ++x)
            if (const int index = line[std::size_t(x)]; index >= colours->ColorCount && index != transparent)
                return Damaged("GIF", "a pixel's colour number, " + std::to_string(index) + ", is past the "
                                   + std::to_string(colours->ColorCount) + " colours of its table");
        const int top = image.Top + y;
        if (top >= gif->SHeight)
            continue;
        std::uint32_t* row = read.value.pixels.get() + std::size_t(top) * std::size_t(gif->SWidth);
        for (int x = 0; x < image.Width && image.Left + x < gif->SWidth; ++x) {
            const int index = line[std::size_t(x)];
            row[image.Left + x] = palette[index];
            if (index == transparent)
                seeThrough.Add(palette[index]);
        }
    }
    seeThrough.Into(read.value);
    return read;
}

} // namespace picture_formats
