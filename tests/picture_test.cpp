// Reading the stimulus pictures: formats by content, damaged and cut-off files, the
// size limit and the budget for all of them together. Runs natively and under Wine.
#include "jpeg_scans.h"
#include "picture.h"
#include "task.h"
#include "test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// A picture whose every pixel differs from its neighbours, so that a decoder
// that stops early cannot pass for one that read it all.
std::vector<std::uint8_t> Gradient(int width, int height)
{
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(x * 255 / width));
            rgb.push_back(static_cast<std::uint8_t>(y * 255 / height));
            rgb.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF));
        }
    }
    return rgb;
}

std::vector<std::uint8_t> Solid(int width, int height, Rgb colour)
{
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < width * height; ++i)
        rgb.insert(rgb.end(), { colour.r, colour.g, colour.b });
    return rgb;
}

void Append(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::string*>(context);
    bytes->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

enum class Format { Png, Jpeg, Bmp, Gif, Targa, RunLengthTarga };

// Where a GIF's frame lies on its screen, the size of its colour table and the index a
// graphic control extension makes transparent; by default the frame fills the screen.
struct GifLayout {
    int screenWidth = -1;  // the frame's own when negative
    int screenHeight = -1;
    int left = 0;
    int top = 0;
    int tableBits = 8;     // 2^tableBits colours
    int transparent = -1;  // none when negative
    bool interlaced = false;  // rows stored in the four passes: every 8th from 0, from 4, every 4th from 2, every 2nd from 1
};

// What a GIF colour table entry holds in GifOf.
std::uint32_t GifColour(int i)
{
    return 0xFF000000u | std::uint32_t(i) << 16 | std::uint32_t(255 - i) << 8 | std::uint32_t(i / 2);
}

// A GIF with a global colour table, index i being (i, 255 - i, i / 2), whose image
// data is the given LZW data for a minimum code size of 8, in blocks.
std::string GifWithData(int width, int height, const std::string& data, const GifLayout& layout = {})
{
    std::string gif = "GIF89a";
    const auto word = [&](int value) { gif += char(value & 0xFF); gif += char(value >> 8); };
    word(layout.screenWidth < 0 ? width : layout.screenWidth);
    word(layout.screenHeight < 0 ? height : layout.screenHeight);
    gif += char(0xF0 | (layout.tableBits - 1));
    gif += '\0';
    gif += '\0';
    for (int i = 0; i < 1 << layout.tableBits; ++i)
        gif += { char(i), char(255 - i), char(i / 2) };
    if (layout.transparent >= 0)
        gif += { '!', char(0xF9), 4, 1, 0, 0, char(layout.transparent), 0 };
    gif += ',';
    word(layout.left);
    word(layout.top);
    word(width);
    word(height);
    gif += char(layout.interlaced ? 0x40 : 0);
    gif += char(8);  // minimum code size
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        gif += char(block.size());
        gif += block;
    }
    gif += '\0';
    gif += ';';
    return gif;
}

// Codes packed as a GIF's data holds them, least significant bit first, each as wide
// as its pair gives.
std::string Packed(const std::vector<std::pair<int, int>>& codes)
{
    std::string data;
    std::uint32_t bits = 0;
    int held = 0;
    for (const auto& [value, width] : codes) {
        bits |= std::uint32_t(value) << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8)
            data += char(bits & 0xFF);
    }
    if (held > 0)
        data += char(bits & 0xFF);
    return data;
}

// 9-bit codes as they stand: 256 clears, 257 ends, 258 on are defined as they come.
std::string NineBitCodes(std::initializer_list<int> codes)
{
    std::vector<std::pair<int, int>> wide;
    for (const int code : codes)
        wide.emplace_back(code, 9);
    return Packed(wide);
}

// The indices LZW-coded as encoders do, the codes growing from 9 to 12 bits; when the
// table is full, a clear code, or with deferClear the table kept as it is. Some encoders
// clear sooner: with fullAt, the table counts as full when that code is defined.
std::string Lzw(const std::vector<int>& indices, bool deferClear, int fullAt = 4095)
{
    constexpr int clear = 256;
    std::vector<std::pair<int, int>> codes;
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2;
    int width = 9;
    codes.emplace_back(clear, width);
    int prefix = -1;
    for (const int index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        if (const auto found = table.find({ prefix, index }); found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.emplace_back(prefix, width);
        if (next <= fullAt) {
            table[{ prefix, index }] = next++;
            if (next > 1 << width && width < 12)
                ++width;
        } else if (!deferClear) {
            codes.emplace_back(clear, width);
            table.clear();
            next = clear + 2;
            width = 9;
        }
        prefix = index;
    }
    codes.emplace_back(prefix, width);
    codes.emplace_back(clear + 1, width);
    return Packed(codes);
}

// A GIF as GifWithData, the image's indices from the red channel, LZW-coded as plain
// 9-bit literals; with coded, only that many pixels come before the end code.
std::string GifOf(int width, int height, const std::vector<std::uint8_t>& rgb, int coded = -1, const GifLayout& layout = {})
{
    // The rows in the order they are stored.
    std::vector<int> rows;
    if (layout.interlaced) {
        for (const auto& [first, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
            for (int y = first; y < height; y += step)
                rows.push_back(y);
    } else {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
    }
    std::vector<std::pair<int, int>> codes;
    // A clear code before the table would need a tenth bit keeps every code 9 bits wide.
    for (int i = 0; i < (coded < 0 ? width * height : coded); ++i) {
        if (i % 250 == 0)
            codes.emplace_back(256, 9);
        const int stored = rows[std::size_t(i / width)] * width + i % width;
        codes.emplace_back(rgb[std::size_t(stored) * 3], 9);
    }
    codes.emplace_back(257, 9);
    return GifWithData(width, height, Packed(codes), layout);
}

// Colour indices for GifOf, one a pixel.
std::vector<std::uint8_t> Indexed(std::initializer_list<std::uint8_t> indices)
{
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : indices)
        rgb.insert(rgb.end(), { index, 0, 0 });
    return rgb;
}

std::string Encoded(Format format, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    std::string bytes;
    switch (format) {
    case Format::Png: stbi_write_png_to_func(Append, &bytes, width, height, 3, rgb.data(), width * 3); break;
    case Format::Jpeg: stbi_write_jpg_to_func(Append, &bytes, width, height, 3, rgb.data(), 95); break;
    case Format::Bmp: stbi_write_bmp_to_func(Append, &bytes, width, height, 3, rgb.data()); break;
    case Format::Gif: return GifOf(width, height, rgb);
    case Format::Targa:
    case Format::RunLengthTarga:
        stbi_write_tga_with_rle = format == Format::RunLengthTarga ? 1 : 0;
        stbi_write_tga_to_func(Append, &bytes, width, height, 3, rgb.data());
        break;
    }
    return bytes;
}

// A progressive JPEG, as cameras and web tools write them: several scans, each a pass
// over the whole picture, the first already showing all of it coarsely. With scans,
// that many, the first of the longest script.
std::string ProgressiveJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, int scans = 0)
{
    std::vector<jpeg_scan_info> script = EveryScan();
    EXPECT_LE(scans, int(script.size()));
    jpeg_compress_struct jpeg {};
    jpeg_error_mgr errors {};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&jpeg, &buffer, &size);
    SetUpProgressive(jpeg, width, height, script, scans);
    jpeg_start_compress(&jpeg, TRUE);
    while (jpeg.next_scanline < jpeg.image_height) {
        JSAMPROW row[1] = { const_cast<JSAMPROW>(rgb.data() + std::size_t(jpeg.next_scanline) * std::size_t(width) * 3) };
        jpeg_write_scanlines(&jpeg, row, 1);
    }
    jpeg_finish_compress(&jpeg);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&jpeg);
    std::free(buffer);
    return bytes;
}

// Where a JPEG's markers start, past its first segment: each a place where a cut leaves
// only whole segments, which a decoder may take for the whole picture.
std::vector<std::size_t> JpegMarkers(const std::string& jpeg)
{
    std::vector<std::size_t> markers;
    for (std::size_t at = jpeg.find('\xFF', 3); at != std::string::npos && at + 1 < jpeg.size(); at = jpeg.find('\xFF', at + 1)) {
        const auto kind = static_cast<unsigned char>(jpeg[at + 1]);
        // A stuffed 0xFF in coded data, fill before a marker, and restart markers within a scan.
        if (kind != 0x00 && kind != 0xFF && (kind < 0xD0 || kind > 0xD7))
            markers.push_back(at);
    }
    return markers;
}

// Four channels a pixel, red, green, blue and alpha, as a format that keeps alpha holds them.
std::string EncodedWithAlpha(Format format, int width, int height, const std::vector<std::uint8_t>& rgba)
{
    std::string bytes;
    switch (format) {
    case Format::Png: stbi_write_png_to_func(Append, &bytes, width, height, 4, rgba.data(), width * 4); break;
    case Format::Bmp: stbi_write_bmp_to_func(Append, &bytes, width, height, 4, rgba.data()); break;
    case Format::Targa:
    case Format::RunLengthTarga:
        stbi_write_tga_with_rle = format == Format::RunLengthTarga ? 1 : 0;
        stbi_write_tga_to_func(Append, &bytes, width, height, 4, rgba.data());
        break;
    case Format::Jpeg:
    case Format::Gif: ADD_FAILURE() << "no alpha channel in this format"; break;
    }
    return bytes;
}

std::uint32_t Pixel(const Picture& picture, int x, int y)
{
    return picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
}

std::uint32_t Opaque(Rgb c)
{
    return 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

// The header of an uncompressed 24-bit Targa picture, with none of its pixels.
std::string TargaHeaderOnly(std::uint16_t width, std::uint16_t height)
{
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = char(width & 0xFF);
    header[13] = char(width >> 8);
    header[14] = char(height & 0xFF);
    header[15] = char(height >> 8);
    header[16] = 24;
    return header;
}

// An uncompressed Targa picture of the given type, bits a pixel and descriptor, stored
// as given, after a colour map of mapBits entries when there is one.
std::string TargaOf(std::uint8_t type, std::uint8_t bits, std::uint8_t descriptor, std::uint16_t width, std::uint16_t height,
                    const std::string& stored, const std::string& map = "", std::uint8_t mapBits = 0)
{
    std::string header = TargaHeaderOnly(width, height);
    header[2] = char(type);
    header[16] = char(bits);
    header[17] = char(descriptor);
    if (!map.empty()) {
        header[1] = 1;
        const std::size_t entries = map.size() / (mapBits / 8);
        header[5] = char(entries & 0xFF);
        header[6] = char(entries >> 8);
        header[7] = char(mapBits);
    }
    return header + map + stored;
}

// The Targa picture with its colour map's entries numbered from first on.
std::string FirstMapped(std::uint16_t first, std::string targa)
{
    targa[3] = char(first & 0xFF);
    targa[4] = char(first >> 8);
    return targa;
}

std::string BigEndian(std::uint32_t value)
{
    return std::string { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
}

std::string PngChunk(const std::string& type, const std::string& body)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : type + body) {
        c ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return BigEndian(std::uint32_t(body.size())) + type + body + BigEndian(c ^ 0xFFFFFFFFu);
}

// A PNG's signature and header: grey, of the given bit depth.
std::string PngHeader(std::uint32_t width, std::uint32_t height, char depth)
{
    return std::string("\x89PNG\r\n\x1a\n", 8)
        + PngChunk("IHDR", BigEndian(width) + BigEndian(height) + std::string { depth, 0, 0, 0, 0 });
}

// A PNG of the given bit depth and colour type with rows of raw samples, each row stored
// unfiltered (an interlaced picture's rows pass by pass); chunks, given whole, go
// between the header and the data.
std::string PngOf(std::uint32_t width, std::uint32_t height, char depth, char colourType, const std::vector<std::string>& rows,
                  const std::string& chunks = "", bool interlaced = false)
{
    std::string raw;
    for (const std::string& row : rows)
        raw += '\0' + row;
    uLongf size = compressBound(uLong(raw.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    compressed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8)
        + PngChunk("IHDR", BigEndian(width) + BigEndian(height) + std::string { depth, colourType, 0, 0, char(interlaced) })
        + chunks
        + PngChunk("IDAT", compressed) + PngChunk("IEND", "");
}

// The PNG with that many empty IDAT chunks before its data and after it: each costs
// a reader a call, and counting them must stay linear in the file.
std::string AmidEmptyData(const std::string& png, int before, int after)
{
    const std::string empty = PngChunk("IDAT", "");
    const std::size_t data = png.find("IDAT") - 4;
    const std::size_t end = png.rfind("IEND") - 4;
    std::string out = png.substr(0, data);
    for (int i = 0; i < before; ++i)
        out += empty;
    out += png.substr(data, end - data);
    for (int i = 0; i < after; ++i)
        out += empty;
    return out + png.substr(end);
}

// A valid grey PNG of one bit per pixel: large when decoded, small on disk. With
// headerOnly, just the signature and the header that claims the size.
std::string OneBitPng(std::uint32_t width, std::uint32_t height, bool headerOnly = false)
{
    const std::string header = PngHeader(width, height, 1);
    if (headerOnly)
        return header;
    const std::string raw(std::size_t(height) * ((width + 7) / 8 + 1), '\0');
    // Stored deflate blocks: no compression needed for zeros to be valid.
    std::string zlib = "\x78\x01";
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        zlib += char(at + length == raw.size() ? 1 : 0);
        zlib += { char(length & 0xFF), char(length >> 8), char(~length & 0xFF), char((~length >> 8) & 0xFF) };
        zlib += raw.substr(at, length);
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    zlib += BigEndian(b << 16 | a);
    return header + PngChunk("IDAT", zlib) + PngChunk("IEND", "");
}

// A one-pixel grey PNG whose data inflates to inflatedBytes: a small file that
// would take gigabytes if it were inflated whole.
std::string InflatingPng(std::size_t inflatedBytes)
{
    z_stream zlib {};
    deflateInit(&zlib, Z_BEST_COMPRESSION);
    const std::string zeros(1 << 20, '\0');
    std::string out(deflateBound(&zlib, inflatedBytes), '\0');
    zlib.next_out = reinterpret_cast<Bytef*>(out.data());
    zlib.avail_out = static_cast<uInt>(out.size());
    for (std::size_t left = inflatedBytes; left > 0;) {
        const std::size_t now = std::min(left, zeros.size());
        zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zlib.avail_in = static_cast<uInt>(now);
        left -= now;
        deflate(&zlib, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(zlib.total_out);
    deflateEnd(&zlib);
    return PngHeader(1, 1, 8) + PngChunk("IDAT", out) + PngChunk("IEND", "");
}

// A two-colour palette PNG, 4096 pixels wide, the colours alternating along each row
// and down each column, every row stored uncompressed in a deflate block of its own
// (an interlaced picture's pass by pass) and followed by empty stored blocks: data that
// makes no pixels. They are added until the file holds at least afterLastRow bytes of
// picture data from the last row's block on, in data chunks of 1,024 bytes, so that a
// reader buffers little ahead.
std::string PaddedPalettePng(int height, bool interlaced, std::size_t afterLastRow)
{
    constexpr std::uint32_t width = 4096;
    struct Pass {
        std::uint32_t x, y, dx, dy;
    };
    const std::vector<Pass> passes = interlaced
        ? std::vector<Pass> { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 },
                              { 0, 1, 1, 2 } }
        : std::vector<Pass> { { 0, 0, 1, 1 } };
    std::string stream = "\x78\x01";
    std::uint32_t a = 1, b = 0;
    std::size_t lastRow = 0;
    for (const Pass& pass : passes) {
        for (std::uint32_t y = pass.y; y < std::uint32_t(height) && pass.x < width; y += pass.dy) {
            std::string row(1, '\0');
            for (std::uint32_t x = pass.x; x < width; x += pass.dx)
                row += char((x + y) & 1);
            for (unsigned char byte : row) {
                a = (a + byte) % 65521;
                b = (b + a) % 65521;
            }
            lastRow = stream.size();
            stream += { '\0', char(row.size() & 0xFF), char(row.size() >> 8), char(~row.size() & 0xFF),
                        char((~row.size() >> 8) & 0xFF) };
            stream += row;
        }
    }
    const std::string empty("\0\0\0\xFF\xFF", 5);
    const std::string end = std::string("\1\0\0\xFF\xFF", 5) + BigEndian(b << 16 | a);
    // Each chunk of 1,024 stream bytes takes 12 more in the file, all of them picture data.
    const auto inFile = [](std::size_t from, std::size_t to) { return to - from + 12 * ((to - 1) / 1024 - from / 1024) + 4; };
    while (inFile(lastRow, stream.size() + end.size()) < afterLastRow)
        stream += empty;
    stream += end;
    std::string chunks;
    for (std::size_t at = 0; at < stream.size(); at += 1024)
        chunks += PngChunk("IDAT", stream.substr(at, 1024));
    return std::string("\x89PNG\r\n\x1a\n", 8)
        + PngChunk("IHDR", BigEndian(width) + BigEndian(std::uint32_t(height)) + std::string { 8, 3, 0, 0, char(interlaced) })
        + PngChunk("PLTE", std::string("\xFF\0\0\0\0\xFF", 6)) + chunks + PngChunk("IEND", "");
}

// Where a baseline JPEG's scan starts: its SOS marker.
std::size_t ScanMarker(const std::string& jpeg)
{
    return jpeg.find("\xFF\xDA");
}

// The recipe: a Huffman table defining more than 256 codes, before the scan.
std::string OverlongHuffmanTable(std::string jpeg)
{
    const std::string body = std::string(1, '\x10') + std::string(8, '\0') + std::string(8, '\xFF') + std::string(2040, 'A');
    const std::size_t length = body.size() + 2;
    jpeg.insert(ScanMarker(jpeg), std::string("\xFF\xC4", 2) + char(length >> 8) + char(length & 0xFF) + body);
    return jpeg;
}

// The scan cut at 40 %, the end marker still there.
std::string ScanCutBeforeItsEnd(const std::string& jpeg)
{
    const std::size_t scan = ScanMarker(jpeg);
    return jpeg.substr(0, scan + (jpeg.size() - scan) * 2 / 5) + "\xFF\xD9";
}

std::string Little(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
    return out;
}

// A BMP laid out by hand: file header, an info header of headerSize bytes (the colour
// masks inside it when it is longer than 40, else right after it), the palette and the
// rows as given. The header counts the palette's entries, or claims paletteSays of
// them; pixelsAt moves where it says the rows begin.
struct HandBmp {
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::vector<std::uint32_t> masks = {};    // red, green, blue, then alpha
    std::vector<std::uint32_t> palette = {};  // 0xRRGGBB
    std::string rows = {};
    std::int64_t paletteSays = -1;
    std::int64_t pixelsAt = -1;

    std::string Bytes() const
    {
        std::string info = Little(headerSize, 4) + Little(std::uint32_t(width), 4) + Little(std::uint32_t(height), 4)
            + Little(1, 2) + Little(bits, 2) + Little(compression, 4) + Little(std::uint32_t(rows.size()), 4)
            + Little(2835, 4) + Little(2835, 4)
            + Little(std::uint32_t(paletteSays >= 0 ? paletteSays : std::int64_t(palette.size())), 4) + Little(0, 4);
        std::string maskBytes;
        for (std::uint32_t mask : masks)
            maskBytes += Little(mask, 4);
        if (headerSize > 40) {
            info += maskBytes;
            maskBytes.clear();
        }
        info.resize(headerSize, '\0');
        std::string colours;
        for (std::uint32_t colour : palette)
            colours += Little(colour, 4);
        const std::string before = info + maskBytes + colours;
        const auto offset = std::uint32_t(pixelsAt >= 0 ? pixelsAt : std::int64_t(14 + before.size()));
        return "BM" + Little(std::uint32_t(14 + before.size() + rows.size()), 4) + Little(0, 4) + Little(offset, 4) + before
            + rows;
    }
};

// The same JPEG with the size in its frame header changed.
std::string JpegClaiming(std::uint16_t width, std::uint16_t height, std::string jpeg)
{
    const std::size_t frame = jpeg.find("\xFF\xC0");
    jpeg.replace(frame + 5, 4, { char(height >> 8), char(height & 0xFF), char(width >> 8), char(width & 0xFF) });
    return jpeg;
}

// The same JPEG said to hold 12-bit samples, as an extended sequential JPEG may.
std::string TwelveBitJpeg(std::string jpeg)
{
    const std::size_t frame = jpeg.find("\xFF\xC0");
    jpeg[frame + 1] = '\xC1';
    jpeg[frame + 4] = 12;
    return jpeg;
}

// A valid 4 by 2 BMP whose pixels are run-length coded.
std::string RunLengthBmp()
{
    const auto little = Little;
    const std::string palette = std::string("\0\0\0\0", 4) + "\xFF\xFF\xFF" + std::string(1, '\0');
    const std::string pixels("\x04\x01\x00\x00\x04\x00\x00\x01", 8);
    const std::uint32_t offset = 14 + 40 + std::uint32_t(palette.size());
    return "BM" + little(offset + std::uint32_t(pixels.size()), 4) + little(0, 4) + little(offset, 4) + little(40, 4)
        + little(4, 4) + little(2, 4) + little(1, 2) + little(8, 2) + little(1, 4) + little(std::uint32_t(pixels.size()), 4)
        + little(2835, 4) + little(2835, 4) + little(2, 4) + little(0, 4) + palette + pixels;
}

// Rows of 24-bit pixels, 0xRRGGBB, each padded to four bytes as BMP stores them.
std::string BmpRows(const std::vector<std::vector<std::uint32_t>>& rows)
{
    std::string out;
    for (const auto& row : rows) {
        for (std::uint32_t colour : row)
            out += Little(colour, 3);
        out.resize((out.size() + 3) / 4 * 4, '\0');
    }
    return out;
}

// Pixels as they are read, 0xFFRRGGBB.
namespace argb {
constexpr std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, white = 0xFFFFFFFFu, black = 0xFF000000u;
}

// A picture that reads, and what it must show.
struct ReadCase {
    struct Shown {
        int x, y;
        std::uint32_t colour;
    };
    const char* name;
    std::string bytes;
    int width, height;
    std::vector<Shown> pixels;
    std::int64_t transparentPixels = 0;
    std::optional<std::uint32_t> transparentShows = std::nullopt;
};

class PictureFiles : public InScratchDirectory {
protected:
    void ExpectReads(const ReadCase& c)
    {
        SCOPED_TRACE(c.name);
        const PictureRead read = Read(c.bytes);
        ASSERT_EQ(read.status, PictureStatus::Read) << read.reason;
        EXPECT_EQ(read.value.width, c.width);
        EXPECT_EQ(read.value.height, c.height);
        for (const ReadCase::Shown& shown : c.pixels)
            EXPECT_EQ(Pixel(read.value, shown.x, shown.y), shown.colour) << "at " << shown.x << ", " << shown.y;
        EXPECT_EQ(read.value.transparentPixels, c.transparentPixels);
        EXPECT_EQ(read.value.transparentShows, c.transparentShows);
    }

    PictureRead Read(const std::string& bytes, std::int64_t budget = kLargestPictureBytes)
    {
        // Every case is a seed for the fuzzer (scripts/fuzz.sh).
        if (const char* seeds = std::getenv("TANGRAM_PICTURE_SEEDS"))
            WriteAll(fs::path(seeds) / std::to_string(std::hash<std::string> {}(bytes)), bytes);
        WriteAll("tangram/tangram05.png", bytes);
        return ReadPicture("tangram/tangram05.png", budget);
    }
};

const char* Name(Format format)
{
    switch (format) {
    case Format::Png: return "PNG";
    case Format::Jpeg: return "JPEG";
    case Format::Bmp: return "BMP";
    case Format::Gif: return "GIF";
    case Format::Targa: return "Targa";
    case Format::RunLengthTarga: return "run-length Targa";
    }
    return "?";
}

} // namespace

TEST_F(PictureFiles, EveryFormatIsReadByContentAtItsOwnSize)
{
    const Rgb colour { 200, 100, 50 };
    for (Format format : { Format::Png, Format::Bmp, Format::Targa, Format::RunLengthTarga }) {
        SCOPED_TRACE(Name(format));
        const PictureRead read = Read(Encoded(format, 30, 20, Solid(30, 20, colour)));
        ASSERT_EQ(read.status, PictureStatus::Read) << read.reason;
        EXPECT_EQ(read.value.width, 30);
        EXPECT_EQ(read.value.height, 20);
        EXPECT_EQ(Pixel(read.value, 0, 0), Opaque(colour));
        EXPECT_EQ(Pixel(read.value, 29, 19), Opaque(colour));
    }
    // Lossy, so only near; its size still has to be exact.
    const PictureRead jpeg = Read(Encoded(Format::Jpeg, 40, 30, Solid(40, 30, { 255, 255, 255 })));
    ASSERT_EQ(jpeg.status, PictureStatus::Read) << jpeg.reason;
    EXPECT_EQ(jpeg.value.width, 40);
    EXPECT_EQ(jpeg.value.height, 30);
    EXPECT_GE(Pixel(jpeg.value, 0, 0) & 0xFF, 250u);
    // Rows run top to bottom and palette indices map to their colours.
    const std::vector<std::uint8_t> rgb = Gradient(64, 48);
    const PictureRead gif = Read(Encoded(Format::Gif, 64, 48, rgb));
    ASSERT_EQ(gif.status, PictureStatus::Read) << gif.reason;
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 63, 0 }, { 0, 47 }, { 40, 30 } }) {
        const std::uint8_t index = rgb[std::size_t(y * 64 + x) * 3];
        EXPECT_EQ(Pixel(gif.value, x, y), Opaque({ index, std::uint8_t(255 - index), std::uint8_t(index / 2) }));
    }
}

// Scans are counted by the file's segments before a pixel is decoded; what a segment
// holds is not the picture's, an embedded thumbnail's scans least of all.
TEST_F(PictureFiles, AJpegOfUpTo32ScansReadsWhateverItsSegmentsHold)
{
    const std::vector<std::uint8_t> rgb = Gradient(64, 48);
    std::string markers;
    for (int i = 0; i < 100; ++i)
        markers += std::string("\xFF\xDA\0\x02", 4);
    const std::size_t length = markers.size() + 2;
    std::string commented = Encoded(Format::Jpeg, 64, 48, rgb);
    commented.insert(2, std::string("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + markers);
    const std::pair<const char*, std::string> cases[] = {
        { "32 scans", ProgressiveJpeg(64, 48, rgb, 32) },
        { "a comment of 100 scan markers", commented },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const PictureRead read = Read(bytes);
        ASSERT_EQ(read.status, PictureStatus::Read) << read.reason;
        EXPECT_EQ(read.value.width, 64);
        EXPECT_EQ(read.value.height, 48);
    }
}

TEST_F(PictureFiles, RowsAndColoursLandWhereTheFileSays)
{
    const ReadCase cases[] = {
        { "top-down 24-bit BMP",
          HandBmp { .height = -2, .rows = BmpRows({ { 0xFF0000, 0x00FF00 }, { 0x0000FF, 0xFFFFFF } }) }.Bytes(), 2, 2,
          { { 0, 0, argb::red }, { 1, 0, argb::green }, { 0, 1, argb::blue }, { 1, 1, argb::white } } },
        // The header claims all 256 colours; the pixel data begins after three.
        { "top-down 8-bit BMP holding fewer colours than it says",
          HandBmp { .width = 3, .height = -2, .bits = 8, .palette = { 0xFF0000, 0x00FF00, 0x0000FF },
                    .rows = std::string("\0\1\2\0\2\1\0\0", 8), .paletteSays = 0 }.Bytes(), 3, 2,
          { { 0, 0, argb::red }, { 1, 0, argb::green }, { 2, 0, argb::blue }, { 0, 1, argb::blue }, { 2, 1, argb::red } } },
        { "top-down 16-bit BMP with 5-6-5 masks",
          HandBmp { .height = -2, .bits = 16, .compression = 3, .masks = { 0xF800, 0x07E0, 0x001F },
                    .rows = Little(0xF800, 2) + Little(0x07E0, 2) + Little(0x001F, 2) + Little(0xFFFF, 2) }.Bytes(), 2, 2,
          { { 0, 0, argb::red }, { 1, 0, argb::green }, { 0, 1, argb::blue }, { 1, 1, argb::white } } },
        // Packets may run on from one row to the next, and colour numbers from the map's first.
        { "run-length Targa whose packet runs on into the next row",
          TargaOf(10, 24, 0x20, 2, 2, Little(0x82, 1) + Little(0xFF0000, 3) + std::string(1, '\0') + Little(0x00FF00, 3)), 2, 2,
          { { 0, 0, argb::red }, { 1, 0, argb::red }, { 0, 1, argb::red }, { 1, 1, argb::green } } },
        { "colour-mapped Targa whose map starts at 4",
          FirstMapped(4, TargaOf(1, 8, 0x20, 2, 1, std::string("\5\4", 2), Little(0xFF0000, 3) + Little(0x00FF00, 3), 24)), 2, 1,
          { { 0, 0, argb::green }, { 1, 0, argb::red } } },
        // Bits packed from each byte's highest down, rows padded to four bytes.
        { "bottom-up 1-bit BMP",
          HandBmp { .width = 3, .bits = 1, .palette = { 0xFF0000, 0x0000FF }, .rows = std::string("\xA0\0\0\0\x60\0\0\0", 8) }
              .Bytes(),
          3, 2, { { 0, 0, argb::red }, { 1, 0, argb::blue }, { 2, 0, argb::blue }, { 0, 1, argb::blue }, { 1, 1, argb::red } } },
        { "4-bit BMP",
          HandBmp { .width = 3, .height = 1, .bits = 4, .palette = { 0xFF0000, 0x00FF00, 0x0000FF },
                    .rows = std::string("\x20\x10\0\0", 4) }.Bytes(),
          3, 1, { { 0, 0, argb::blue }, { 1, 0, argb::red }, { 2, 0, argb::green } } },
        { "grey Targa", TargaOf(3, 8, 0x20, 2, 1, std::string("\0\x80", 2)), 2, 1, { { 0, 0, argb::black }, { 1, 0, 0xFF808080u } } },
        { "15-bit Targa", TargaOf(2, 15, 0x20, 2, 1, Little(0x7C00, 2) + Little(0x001F, 2)), 2, 1,
          { { 0, 0, argb::red }, { 1, 0, argb::blue } } },
        { "bottom-up right-to-left Targa",
          TargaOf(2, 24, 0x10, 2, 2, Little(0xFF0000, 3) + Little(0x00FF00, 3) + Little(0x0000FF, 3) + Little(0xFFFFFF, 3)), 2, 2,
          { { 1, 1, argb::red }, { 0, 1, argb::green }, { 1, 0, argb::blue }, { 0, 0, argb::white } } },
        // Empty data chunks may stand anywhere among the data, a few after it too.
        { "grey PNG amid empty data chunks",
          AmidEmptyData(PngOf(2, 2, 8, 0, { std::string("\0\xFF", 2), std::string("\xFF\0", 2) }), 20000, 100), 2, 2,
          { { 0, 0, argb::black }, { 1, 0, argb::white }, { 0, 1, argb::white }, { 1, 1, argb::black } } },
    };
    for (const ReadCase& c : cases)
        ExpectReads(c);
}

TEST_F(PictureFiles, TransparentPixelsAreCountedAndShowTheirStoredColour)
{
    // Two of four pixels transparent, wholly and in part, both storing blue.
    const std::vector<std::uint8_t> rgba { 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 128, 0, 255, 0, 255 };
    std::vector<ReadCase> cases;
    for (Format format : { Format::Png, Format::Bmp, Format::Targa, Format::RunLengthTarga })
        cases.push_back({ Name(format), EncodedWithAlpha(format, 2, 2, rgba), 2, 2,
                          { { 0, 0, argb::red }, { 1, 0, argb::blue }, { 0, 1, argb::blue }, { 1, 1, argb::green } }, 2,
                          argb::blue });
    const ReadCase more[] = {
        { "PNG whose transparent pixels store different colours",
          EncodedWithAlpha(Format::Png, 2, 1, { 0, 200, 0, 0, 0, 0, 200, 0 }), 2, 1,
          { { 0, 0, 0xFF00C800u }, { 1, 0, 0xFF0000C8u } }, 2, std::nullopt },
        { "16-bit PNG with one alpha one short of opaque",
          PngOf(2, 1, 16, 6, { std::string("\xFF\xFF\0\0\0\0\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFE", 16) }), 2, 1,
          { { 0, 0, argb::red }, { 1, 0, argb::blue } }, 1, argb::blue },
        { "grey PNG whose tRNS makes black transparent",
          PngOf(3, 1, 8, 0, { std::string("\0\x80\0", 3) }, PngChunk("tRNS", std::string(2, '\0'))), 3, 1,
          { { 0, 0, argb::black }, { 1, 0, 0xFF808080u } }, 2, argb::black },
        // Passes 1, 6 and 7 of a 2 by 2 picture: (0, 0), then (1, 0), then the second row.
        { "interlaced palette PNG whose tRNS makes red half transparent",
          PngOf(2, 2, 8, 3, { std::string(1, '\0'), std::string(1, '\1'), std::string("\2\0", 2) },
                PngChunk("PLTE", std::string("\xFF\0\0\0\xFF\0\0\0\xFF", 9)) + PngChunk("tRNS", "\x80"), true),
          2, 2, { { 0, 0, argb::red }, { 1, 0, argb::green }, { 0, 1, argb::blue }, { 1, 1, argb::red } }, 2, argb::red },
        { "GIF with a transparent index", GifOf(2, 2, Indexed({ 3, 1, 3, 2 }), -1, { .transparent = 3 }), 2, 2,
          { { 0, 0, GifColour(3) }, { 1, 0, GifColour(1) }, { 1, 1, GifColour(2) } }, 2, GifColour(3) },
        // Viewers leave the screen around a smaller frame see-through; here it is black.
        { "GIF frame smaller than its screen",
          GifOf(1, 1, Indexed({ 1 }), -1, { .screenWidth = 2, .screenHeight = 2, .left = 1, .top = 1 }), 2, 2,
          { { 0, 0, argb::black }, { 1, 1, GifColour(1) } }, 3, argb::black },
        { "GIF whose transparent index is past its table",
          GifOf(2, 1, Indexed({ 7, 1 }), -1, { .tableBits = 2, .transparent = 7 }), 2, 1,
          { { 0, 0, argb::black }, { 1, 0, GifColour(1) } }, 1, argb::black },
        { "16-bit BMP with alpha after its colour masks",
          HandBmp { .width = 2, .height = 1, .bits = 16, .compression = 6, .masks = { 0x7C00, 0x03E0, 0x001F, 0x8000 },
                    .rows = Little(0x7C00, 2) + Little(0x83E0, 2) }.Bytes(), 2, 1,
          { { 0, 0, argb::red }, { 1, 0, argb::green } }, 1, argb::red },
        { "32-bit BMP whose fourth bytes are no alpha",
          HandBmp { .width = 2, .height = 1, .bits = 32, .rows = Little(0x00FF0000, 4) + Little(0x1200FF00, 4) }.Bytes(), 2, 1,
          { { 0, 0, argb::red }, { 1, 0, argb::green } } },
        { "16-bit Targa with an attribute bit for alpha",
          TargaOf(2, 16, 0x21, 2, 1, Little(0x7C00, 2) + Little(0x83E0, 2)), 2, 1,
          { { 0, 0, argb::red }, { 1, 0, argb::green } }, 1, argb::red },
        { "32-bit Targa without alpha bits",
          TargaOf(2, 32, 0x20, 2, 1, Little(0x00FF0000, 4) + Little(0x1200FF00, 4)), 2, 1,
          { { 0, 0, argb::red }, { 1, 0, argb::green } } },
        { "colour-mapped Targa whose map has alpha",
          TargaOf(1, 8, 0x28, 3, 1, std::string("\0\1\0", 3), Little(0x00FF0000, 4) + Little(0xFF00FF00, 4), 32), 3, 1,
          { { 0, 0, argb::red }, { 1, 0, argb::green }, { 2, 0, argb::red } }, 2, argb::red },
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    for (const ReadCase& c : cases)
        ExpectReads(c);
}

// Once the last row is asked for, only that row stored uncompressed, the stream's end
// and 64 KB more may follow, counted from that row; an interlaced picture's last row is
// its last pass's. Counted from an earlier row, a valid picture is refused; from a
// later one, or never, data that makes no pixels is read on.
TEST_F(PictureFiles, ThePngDataAfterTheLastRowIsBoundedFromThatRow)
{
    constexpr std::size_t allowance = 2 * (4096 + 1) + 64 * 1024;
    const ReadCase::Shown corners[] = { { 0, 0, argb::red }, { 1, 0, argb::blue }, { 4095, 7, argb::red }, { 4094, 7, argb::blue } };
    for (const bool interlaced : { false, true }) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        ExpectReads({ "2 KB within the allowance", PaddedPalettePng(8, interlaced, allowance - 2048), 4096, 8,
                      { std::begin(corners), std::end(corners) } });
        const PictureRead over = Read(PaddedPalettePng(8, interlaced, allowance + 2048));
        EXPECT_EQ(over.status, PictureStatus::Damaged);
        EXPECT_EQ(over.reason, "damaged PNG picture: the compressed data goes on past the picture");
    }
}

// Codes from 9 to 12 bits wide, a full table cleared or kept, and codes that use
// themselves: a reader that takes a code at the wrong width, or calls a valid one
// broken, shows other pixels or none.
TEST_F(PictureFiles, AGifCodedAsEncodersCodeItReadsAsItsPixels)
{
    const auto indices = [](int width, int height, const std::function<int(int, int)>& index) {
        std::vector<int> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(index(x, y));
        return out;
    };
    std::uint32_t seed = 1;
    const std::vector<int> noise = indices(120, 100, [&](int, int) { return int((seed = seed * 1103515245u + 12345u) >> 24); });
    const std::vector<int> runs = indices(120, 100, [](int x, int y) { return (x / 7 + y / 3) % 4; });
    const std::vector<int> same(3, 1);
    const struct {
        const char* name;
        std::vector<int> indices;
        int width, height;
        std::string data;
    } cases[] = {
        { "noise, the full table cleared", noise, 120, 100, Lzw(noise, false) },
        { "noise, the full table kept", noise, 120, 100, Lzw(noise, true) },
        { "runs", runs, 120, 100, Lzw(runs, false) },
        // Cleared mid-table, so that the codes after each clear are defined anew, at 9
        // bits again; the old table's would give other pixels.
        { "runs, cleared at code 300", runs, 120, 100, Lzw(runs, false, 300) },
        { "noise, cleared at code 1000 with 10-bit codes", noise, 120, 100, Lzw(noise, false, 1000) },
        { "a code used as it is defined", same, 3, 1, NineBitCodes({ 256, 1, 258, 257 }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRead read = Read(GifWithData(c.width, c.height, c.data));
        ASSERT_EQ(read.status, PictureStatus::Read) << read.reason;
        ASSERT_EQ(read.value.width, c.width);
        ASSERT_EQ(read.value.height, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(Pixel(read.value, x, y), GifColour(c.indices[std::size_t(y * c.width + x)])) << "at " << x << ", " << y;
    }
}

// An interlaced GIF stores its rows in four passes; each must land where its plain twin has it.
TEST_F(PictureFiles, AnInterlacedGifReadsAsItsPlainTwin)
{
    for (const auto& [width, height] : { std::pair { 3, 1 }, { 3, 2 }, { 3, 3 }, { 3, 5 }, { 4, 8 }, { 5, 9 }, { 7, 19 }, { 2, 64 } }) {
        SCOPED_TRACE(std::to_string(width) + " by " + std::to_string(height));
        // Every pixel's colour its own.
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < width * height; ++i)
            rgb.insert(rgb.end(), { std::uint8_t(i), 0, 0 });
        const PictureRead plain = Read(GifOf(width, height, rgb));
        const PictureRead interlaced = Read(GifOf(width, height, rgb, -1, { .interlaced = true }));
        ASSERT_EQ(plain.status, PictureStatus::Read) << plain.reason;
        ASSERT_EQ(interlaced.status, PictureStatus::Read) << interlaced.reason;
        ASSERT_EQ(interlaced.value.width, width);
        ASSERT_EQ(interlaced.value.height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                EXPECT_EQ(Pixel(plain.value, x, y), GifColour(y * width + x)) << "plain, at " << x << ", " << y;
                EXPECT_EQ(Pixel(interlaced.value, x, y), GifColour(y * width + x)) << "interlaced, at " << x << ", " << y;
            }
        EXPECT_EQ(interlaced.value.transparentPixels, 0);
    }
}

TEST_F(PictureFiles, AlphaIsDroppedAndTheStoredColourShows)
{
    const std::vector<std::uint8_t> seeThrough { 0, 200, 0, 0, 0, 200, 0, 0 };
    std::string png;
    stbi_write_png_to_func(Append, &png, 2, 1, 4, seeThrough.data(), 8);
    const PictureRead read = Read(png);
    ASSERT_EQ(read.status, PictureStatus::Read) << read.reason;
    EXPECT_EQ(Pixel(read.value, 1, 0), Opaque({ 0, 200, 0 }));
}

TEST_F(PictureFiles, APictureCutOffAnywhereIsDamaged)
{
    const std::vector<std::uint8_t> rgb = Gradient(64, 48);
    for (Format format : { Format::Png, Format::Jpeg, Format::Bmp, Format::Gif, Format::Targa, Format::RunLengthTarga }) {
        const std::string whole = Encoded(format, 64, 48, rgb);
        ASSERT_EQ(Read(whole).status, PictureStatus::Read) << Name(format);
        for (int percent : { 10, 25, 50, 75, 90, 99 }) {
            SCOPED_TRACE(std::string(Name(format)) + " cut at " + std::to_string(percent) + "%");
            const PictureRead read = Read(whole.substr(0, whole.size() * std::size_t(percent) / 100));
            EXPECT_EQ(read.status, PictureStatus::Damaged) << read.reason;
            EXPECT_FALSE(read.value.pixels);
            EXPECT_NE(read.reason.find(Name(format == Format::RunLengthTarga ? Format::Targa : format)), std::string::npos)
                << read.reason;
        }
    }
    // Cut where a segment ends: between a progressive picture's scans, or before the end marker.
    for (const auto& [kind, whole] : { std::pair { "baseline", Encoded(Format::Jpeg, 64, 48, rgb) },
                                       { "progressive", ProgressiveJpeg(64, 48, rgb) } }) {
        ASSERT_EQ(Read(whole).status, PictureStatus::Read) << kind;
        const std::vector<std::size_t> markers = JpegMarkers(whole);
        EXPECT_GE(markers.size(), std::size_t { 3 }) << kind;
        for (const std::size_t at : markers) {
            char marker[8];
            std::snprintf(marker, sizeof marker, "FF%02X", static_cast<unsigned>(static_cast<unsigned char>(whole[at + 1])));
            SCOPED_TRACE(std::string(kind) + " JPEG cut before its marker " + marker + " at byte " + std::to_string(at) + " of "
                         + std::to_string(whole.size()));
            const PictureRead read = Read(whole.substr(0, at));
            EXPECT_EQ(read.status, PictureStatus::Damaged) << read.reason;
            EXPECT_FALSE(read.value.pixels);
            EXPECT_NE(read.reason.find("JPEG"), std::string::npos) << read.reason;
        }
    }
}

// PNG keeps a check value for every chunk, so no changed bit goes unseen, in the header,
// the palette, the data or its end. (JPEG, GIF, BMP and Targa keep none.)
TEST_F(PictureFiles, EveryChangedBitOfAPngIsFound)
{
    const std::string whole = PngOf(3, 2, 8, 3, { std::string("\0\1\2", 3), std::string("\2\1\0", 3) },
                                    PngChunk("PLTE", std::string("\xFF\0\0\0\xFF\0\0\0\xFF", 9)));
    ASSERT_EQ(Read(whole).status, PictureStatus::Read);
    for (std::size_t at = 8; at < whole.size(); ++at) {
        for (int bit = 0; bit < 8; bit += 3) {
            std::string changed = whole;
            changed[at] = char(changed[at] ^ (1 << bit));
            const PictureRead read = Read(changed);
            EXPECT_EQ(read.status, PictureStatus::Damaged) << "bit " << bit << " of byte " << at << ": " << read.reason;
            EXPECT_FALSE(read.value.pixels) << "bit " << bit << " of byte " << at;
        }
    }
}

TEST_F(PictureFiles, WhatIsNoPictureSaysWhy)
{
    struct Case {
        const char* name;
        std::string bytes;
        PictureStatus status;
        const char* words;
    };
    const Case cases[] = {
        { "empty file", "", PictureStatus::Damaged, "empty" },
        { "text", "not a picture at all\n", PictureStatus::NotAPicture, "not a picture" },
        { "PNG signature only", std::string("\x89PNG\r\n\x1a\n", 8), PictureStatus::Damaged, "damaged PNG" },
        { "PNG claiming 100000 by 100000", OneBitPng(100000, 100000, true), PictureStatus::TooLarge,
          "too large" },
        { "valid 6000 by 6000 PNG", OneBitPng(6000, 6000), PictureStatus::TooLarge, "6000 by 6000" },
        // Within the limit counted in pixels, over it counted in bytes: four to a pixel.
        { "Targa claiming 8192 by 8192", TargaHeaderOnly(8192, 8192), PictureStatus::TooLarge,
          "too large: 8192 by 8192" },
        { "Targa claiming 16000 by 16000", TargaHeaderOnly(16000, 16000), PictureStatus::TooLarge,
          "too large: 16000 by 16000" },
        // The limit for every format, by the size its header claims, before a pixel is decoded.
        { "BMP claiming 5793 by 5793, just over the limit", HandBmp { .width = 5793, .height = 5793 }.Bytes(),
          PictureStatus::TooLarge, "the picture is too large: 5793 by 5793 pixels (at most 128 MB decoded)" },
        { "BMP claiming 5792 by 5792, just within it", HandBmp { .width = 5792, .height = 5792 }.Bytes(),
          PictureStatus::Damaged, "damaged BMP picture: the file ends before the picture does" },
        { "JPEG claiming 6000 by 6000", JpegClaiming(6000, 6000, Encoded(Format::Jpeg, 16, 16, Gradient(16, 16))),
          PictureStatus::TooLarge, "too large: 6000 by 6000" },
        { "GIF whose screen is 6000 by 6000", GifOf(2, 2, Indexed({ 1, 1, 1, 1 }), -1, { .screenWidth = 6000, .screenHeight = 6000 }),
          PictureStatus::TooLarge, "too large: 6000 by 6000" },
        // Every row of the frame is decoded, shown or not.
        { "GIF frame of 6000 by 6000 on a 2 by 2 screen",
          GifWithData(6000, 6000, NineBitCodes({ 256, 1, 257 }), { .screenWidth = 2, .screenHeight = 2 }), PictureStatus::TooLarge,
          "too large: 6000 by 6000" },
        // Each of these once crashed the program, or showed part of a picture as if it were whole.
        { "JPEG with a Huffman table of over 256 codes", OverlongHuffmanTable(Encoded(Format::Jpeg, 64, 48, Gradient(64, 48))),
          PictureStatus::Damaged, "damaged JPEG picture: " },
        { "JPEG whose scan stops at 40 % before its end marker",
          ScanCutBeforeItsEnd(Encoded(Format::Jpeg, 64, 48, Gradient(64, 48))), PictureStatus::Damaged,
          "damaged JPEG picture: " },
        { "12-bit JPEG", TwelveBitJpeg(Encoded(Format::Jpeg, 16, 16, Gradient(16, 16))), PictureStatus::Unsupported,
          "a JPEG picture of a kind not read here (12-bit samples)" },
        // Each scan is a pass over the whole picture: a file of a few megabytes can hold a thousand.
        { "progressive JPEG of 33 scans", ProgressiveJpeg(64, 48, Gradient(64, 48), 33), PictureStatus::Unsupported,
          "a JPEG picture of a kind not read here (33 scans, where at most 32 are read)" },
        { "progressive JPEG of 1,100 scans", ProgressiveJpeg(64, 48, Gradient(64, 48), 1100), PictureStatus::Unsupported,
          "a JPEG picture of a kind not read here (1100 scans, where at most 32 are read)" },
        { "GIF whose data ends after one pixel", GifOf(64, 48, Gradient(64, 48), 1), PictureStatus::Damaged,
          "damaged GIF picture: " },
        { "one-pixel PNG inflating to 256 MB", InflatingPng(256u << 20), PictureStatus::Damaged, "damaged PNG picture: " },
        // Of no size, yet each takes the decoder a call; their count is the file's to bound too.
        { "PNG followed by 20,000 empty data chunks", AmidEmptyData(PngOf(2, 1, 8, 0, { std::string("\0\xFF", 2) }), 0, 20000),
          PictureStatus::Damaged, "damaged PNG picture: the compressed data goes on past the picture" },
        // Found by the fuzzer: colour-map fields filled in although there is no map (a
        // fuzz seed too, so its run under the sanitizers reads it again).
        { "Targa with a colour map's length but no map", std::string("\0\0\x0a\0\xd8\xa8\x04\0\x30\x61\0\0\x1e\0\x14\0\x18\x04\x9d", 19),
          PictureStatus::Damaged, "damaged Targa picture: the file ends before the picture does" },
        { "run-length coded BMP", RunLengthBmp(), PictureStatus::Unsupported, "BMP picture of a kind not read here (run-length" },
        // Its palette, taken from after the header, would run past the file's end.
        { "BMP whose pixel data is said to begin inside its header",
          HandBmp { .bits = 8, .palette = { 0xFF0000, 0x00FF00 }, .rows = std::string(8, '\1'), .paletteSays = 0, .pixelsAt = 14 }
              .Bytes(),
          PictureStatus::Damaged, "damaged BMP picture: its pixel data is said to begin inside its header" },
        { "8-bit BMP with a pixel past the two colours it holds",
          HandBmp { .bits = 8, .palette = { 0xFF0000, 0x00FF00 }, .rows = std::string("\0\1\0\0\1\5\0\0", 8), .paletteSays = 0 }
              .Bytes(),
          PictureStatus::Damaged, "damaged BMP picture: a pixel's colour number, 5, is past the 2 colours of its palette" },
        // GIFs that would show as black, or partly so, where a viewer has nothing to show.
        { "GIF frame of height 0", GifOf(4, 0, {}, -1, { .screenWidth = 4, .screenHeight = 4 }), PictureStatus::Damaged,
          "damaged GIF picture: its first frame has no pixels" },
        { "GIF frame of width 0", GifOf(0, 4, {}, -1, { .screenWidth = 4, .screenHeight = 4 }), PictureStatus::Damaged,
          "damaged GIF picture: its first frame has no pixels" },
        { "GIF frame wholly right of its screen",
          GifOf(2, 2, Indexed({ 1, 1, 1, 1 }), -1, { .screenWidth = 4, .screenHeight = 4, .left = 4 }), PictureStatus::Damaged,
          "damaged GIF picture: its first frame lies wholly outside its screen" },
        { "GIF frame wholly below its screen",
          GifOf(2, 2, Indexed({ 1, 1, 1, 1 }), -1, { .screenWidth = 4, .screenHeight = 4, .top = 9 }), PictureStatus::Damaged,
          "damaged GIF picture: its first frame lies wholly outside its screen" },
        // giflib makes pixels up for these, where other decoders call the data broken.
        { "GIF whose data uses a code before defining it", GifWithData(2, 2, NineBitCodes({ 256, 1, 2, 300, 257 })),
          PictureStatus::Damaged, "damaged GIF picture: its compressed data is broken: code 300 comes before it is defined" },
        { "GIF whose data begins with a code for no colour", GifWithData(2, 2, NineBitCodes({ 256, 258, 1, 2, 257 })),
          PictureStatus::Damaged, "damaged GIF picture: its compressed data is broken: code 258 stands where a colour must" },
        { "GIF whose data goes on after a clear code with a code for no colour",
          GifWithData(2, 2, NineBitCodes({ 256, 1, 256, 259, 1, 257 })), PictureStatus::Damaged,
          "damaged GIF picture: its compressed data is broken: code 259 stands where a colour must" },
        { "GIF whose data after a clear code uses a code of the table before it",
          GifWithData(3, 2, NineBitCodes({ 256, 1, 2, 3, 256, 1, 259, 257 })), PictureStatus::Damaged,
          "damaged GIF picture: its compressed data is broken: code 259 comes before it is defined" },
        { "GIF pixel past its 4-colour table", GifOf(2, 2, Indexed({ 0, 1, 3, 9 }), -1, { .tableBits = 2 }),
          PictureStatus::Damaged, "damaged GIF picture: a pixel's colour number, 9, is past the 4 colours of its table" },
        { "PNG pixel past its 2-colour palette",
          PngOf(2, 1, 8, 3, { std::string("\1\5", 2) }, PngChunk("PLTE", std::string("\xFF\0\0\0\xFF\0", 6))),
          PictureStatus::Damaged, "damaged PNG picture: a pixel's colour number, 5, is past the 2 colours of its palette" },
        // A colour number the map does not hold used to be drawn black, and a packet was cut at the end.
        { "colour-mapped Targa with a pixel past the 2 colours of its map",
          TargaOf(1, 8, 0x20, 3, 1, std::string("\0\1\5", 3), Little(0xFF0000, 3) + Little(0x00FF00, 3), 24),
          PictureStatus::Damaged, "damaged Targa picture: a pixel's colour number, 5, is past the 2 colours of its colour map" },
        { "colour-mapped Targa with a pixel below its map's first number",
          FirstMapped(4, TargaOf(1, 8, 0x20, 2, 1, std::string("\4\3", 2), Little(0xFF0000, 3) + Little(0x00FF00, 3), 24)),
          PictureStatus::Damaged, "damaged Targa picture: a pixel's colour number, 3, lies outside its colour map, which holds 4 to 5" },
        { "run-length colour-mapped Targa repeating a pixel past its map",
          TargaOf(9, 8, 0x20, 2, 1, std::string("\x81\x07", 2), Little(0xFF0000, 3) + Little(0x00FF00, 3), 24),
          PictureStatus::Damaged, "damaged Targa picture: a pixel's colour number, 7, is past the 2 colours of its colour map" },
        { "run-length Targa repeating a pixel past its last",
          TargaOf(10, 24, 0x20, 2, 1, Little(0x82, 1) + Little(0xFF0000, 3)), PictureStatus::Damaged,
          "damaged Targa picture: a run-length packet goes on past the picture's last pixel" },
        { "run-length Targa storing pixels past its last",
          TargaOf(10, 24, 0x20, 2, 1, Little(0x02, 1) + Little(0xFF0000, 3) + Little(0x00FF00, 3) + Little(0x0000FF, 3)),
          PictureStatus::Damaged, "damaged Targa picture: a run-length packet goes on past the picture's last pixel" },
        { "BMP of negative width", HandBmp { .width = -2, .rows = BmpRows({ { 0, 0 }, { 0, 0 } }) }.Bytes(),
          PictureStatus::Damaged, "damaged BMP picture: it has no pixels" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRead read = Read(c.bytes);
        EXPECT_EQ(read.status, c.status);
        EXPECT_NE(read.reason.find(c.words), std::string::npos) << read.reason;
    }
    EXPECT_EQ(ReadPicture("tangram/none.png").status, PictureStatus::Missing);
    fs::create_directories("tangram/folder.png");
    EXPECT_EQ(ReadPicture("tangram/folder.png").status, PictureStatus::Missing);
}

// A study folder without its folder of pictures shows the board with thirty empty
// frames, whatever has the folder's name.
TEST_F(PictureFiles, WithoutAFolderOfPicturesEveryFrameIsEmpty)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "nothing named tangram", [] {} },
        { "a file named tangram", [] { WriteAll("tangram", "not a folder"); } },
        { "an empty folder", [] { fs::create_directory("tangram"); } },
    };
    for (const auto& [name, setup] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all("tangram");
        setup();
        const Stimuli stimuli = ReadStimuli();
        for (int n = 1; n <= kTileCount; ++n) {
            EXPECT_EQ(stimuli[n].status, PictureStatus::Missing) << n << ": " << stimuli[n].reason;
            EXPECT_TRUE(CheckStimulus(stimuli, n).ok()) << CheckStimulus(stimuli, n).reason;
        }
    }
}

// A page's fetch: a picture the server would not give is unreadable for its reason, and
// where missing pictures are refused one stops the board in the reader's words.
TEST(FetchedPictures, FailuresAndMissingPicturesAreJudgedAsTheBoardShowsThem)
{
    for (const bool refused : { false, true }) {
        Stimuli stimuli {};
        for (int n = 1; n <= kTileCount; ++n)
            stimuli[n] = { n == 2 ? PictureStatus::Damaged : PictureStatus::Missing, {}, "no file " + std::to_string(n) };
        stimuli[1].status = PictureStatus::Read;
        JudgeFetched(stimuli, { { 3, "the server answered 500" }, { 2, "the server answered 403" },
                                { 1, "late" }, { 0, "none" }, { kTileCount + 1, "none" } }, refused);
        EXPECT_EQ(stimuli[1].status, PictureStatus::Read);
        EXPECT_EQ(stimuli[2].status, PictureStatus::Damaged);
        EXPECT_EQ(stimuli[2].reason, "no file 2");
        EXPECT_EQ(stimuli[3].status, PictureStatus::Unreadable);
        EXPECT_EQ(stimuli[3].reason, "the server answered 500");
        EXPECT_FALSE(CheckStimulus(stimuli, 3).ok());
        EXPECT_EQ(stimuli[4].status, refused ? PictureStatus::Unreadable : PictureStatus::Missing) << refused;
        EXPECT_EQ(stimuli[4].reason, "no file 4");
        EXPECT_EQ(CheckStimulus(stimuli, 4).ok(), !refused);
    }
}

TEST_F(PictureFiles, OnlyOrdinaryFilesAreRead)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs here";
#else
    // Opened the usual way, a FIFO keeps the reader waiting for a writer forever.
    fs::create_directories("tangram");
    ASSERT_EQ(::mkfifo("tangram/tangram05.png", 0666), 0);
    const PictureRead fifo = ReadPicture("tangram/tangram05.png");
    EXPECT_EQ(fifo.status, PictureStatus::Unreadable);
    EXPECT_NE(fifo.reason.find("FIFO"), std::string::npos) << fifo.reason;
    const PictureRead device = ReadPicture("/dev/zero");
    EXPECT_EQ(device.status, PictureStatus::Unreadable);
    EXPECT_NE(device.reason.find("device"), std::string::npos) << device.reason;
#endif
}

// By its size alone, before a byte is read: a file of zeros, sparse on disk.
TEST_F(PictureFiles, AFileLargerThanAnyPictureIsRefusedUnread)
{
    fs::create_directories("tangram");
    WriteAll("tangram/tangram05.png", "");
    fs::resize_file("tangram/tangram05.png", std::uintmax_t { 256 } * 1024 * 1024 + 1);
    const PictureRead read = ReadPicture("tangram/tangram05.png");
    EXPECT_EQ(read.status, PictureStatus::TooLarge);
    EXPECT_EQ(read.reason, "the file is too large for a picture (over 256 MB)");
}

TEST_F(PictureFiles, TheSizeLimitHoldsForEveryFormat)
{
    // Just over the limit when decoded, yet a few kilobytes on disk.
    const PictureRead png = Read(OneBitPng(6000, 6000));
    EXPECT_EQ(png.status, PictureStatus::TooLarge) << png.reason;
    // Within the limit, the same picture reads; the budget then decides.
    const std::string fits = OneBitPng(2000, 2000);
    EXPECT_EQ(Read(fits).status, PictureStatus::Read);
    const PictureRead overBudget = Read(fits, 2000LL * 2000 * 4 - 1);
    EXPECT_EQ(overBudget.status, PictureStatus::TooLarge);
    EXPECT_NE(overBudget.reason.find("all pictures together"), std::string::npos) << overBudget.reason;
}

TEST_F(PictureFiles, TheBoardsPicturesShareOneBudget)
{
    const std::string picture = Encoded(Format::Png, 100, 100, Solid(100, 100, { 1, 2, 3 }));
    for (int n = 1; n <= kTileCount; ++n)
        WriteAll(StimulusPath(n), picture);
    const Stimuli within = ReadStimuli(kTileCount * 100 * 100 * 4);
    for (int n = 1; n <= kTileCount; ++n)
        EXPECT_TRUE(CheckStimulus(within, n).ok()) << n << ": " << CheckStimulus(within, n).reason;

    // Room for five: the sixth is named as too large and reading stops there.
    const Stimuli over = ReadStimuli(5 * 100 * 100 * 4 + 100);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(over[n].status, PictureStatus::Read) << n;
    EXPECT_EQ(over[6].status, PictureStatus::TooLarge);
    const std::string stopped = CheckStimulus(over, 6).reason;
    EXPECT_NE(stopped.find("tangram/tangram06.png"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("too large"), std::string::npos);
    EXPECT_EQ(over[7].status, PictureStatus::Missing);
}
