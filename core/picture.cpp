#include "picture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// A file this large holds no stimulus; reading it whole would only exhaust memory.
constexpr std::int64_t kLargestFileBytes = 256LL * 1024 * 1024;

// Feeds the decoder and notes when it wants more than the file holds: the decoders
// pad a cut-off picture with black or grey instead of failing.
struct Source {
    std::string_view data;
    std::size_t position = 0;
    bool ranDry = false;

    static int Read(void* user, char* into, int size)
    {
        auto* source = static_cast<Source*>(user);
        const std::size_t left = source->data.size() - source->position;
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(size), left);
        if (count == 0) {
            source->ranDry = true;
            return 0;
        }
        std::memcpy(into, source->data.data() + source->position, count);
        source->position += count;
        return static_cast<int>(count);
    }
    static void Skip(void* user, int count)
    {
        auto* source = static_cast<Source*>(user);
        const std::size_t left = source->data.size() - source->position;
        if (count < 0) {
            source->position -= std::min<std::size_t>(static_cast<std::size_t>(-static_cast<long long>(count)), source->position);
        } else if (static_cast<std::size_t>(count) > left) {
            source->ranDry = true;
            source->position = source->data.size();
        } else {
            source->position += static_cast<std::size_t>(count);
        }
    }
    static int AtEnd(void* user)
    {
        const auto* source = static_cast<Source*>(user);
        return source->position >= source->data.size();
    }
};

// The formats whose files begin with a signature; Targa has none.
const char* SignedFormat(std::string_view data)
{
    const auto startsWith = [&](std::string_view signature) { return data.substr(0, signature.size()) == signature; };
    if (startsWith(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return "PNG";
    if (startsWith("\xFF\xD8\xFF"))
        return "JPEG";
    if (startsWith("GIF87a") || startsWith("GIF89a"))
        return "GIF";
    if (startsWith("BM"))
        return "BMP";
    return nullptr;
}

// Whether an uncompressed Targa file holds every pixel its header promises. Its
// decoder takes a short last read as the end of the picture and shows the rest black.
bool TargaHoldsItsPixels(std::string_view data, int width, int height)
{
    constexpr std::size_t kHeader = 18;
    if (data.size() < kHeader)
        return false;
    const auto byte = [&](std::size_t at) { return std::int64_t{ static_cast<unsigned char>(data[at]) }; };
    const std::int64_t imageType = byte(2);
    if (imageType != 1 && imageType != 2 && imageType != 3)
        return true;  // run-length coded: its decoder notices the end itself
    const std::int64_t mapEntries = byte(1) ? byte(5) | byte(6) << 8 : 0;
    const std::int64_t mapEntryBytes = (byte(7) + 7) / 8;
    const std::int64_t pixelBytes = (byte(16) + 7) / 8;
    const std::int64_t needed = std::int64_t{ kHeader } + byte(0) + mapEntries * mapEntryBytes
        + std::int64_t{ width } * height * pixelBytes;
    return static_cast<std::int64_t>(data.size()) >= needed;
}

// A width or height from a PNG header: big-endian, at most 2^31 - 1.
int PngDimension(std::string_view data, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<unsigned char>(data[i]);
    return static_cast<int>(std::min<std::uint32_t>(value, 0x7FFFFFFF));
}

PictureRead Failure(PictureStatus status, std::string error)
{
    PictureRead read;
    read.status = status;
    read.error = std::move(error);
    return read;
}

std::string MiB(std::int64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// The whole file, or why it could not be had.
PictureRead ReadFileBytes(const std::string& path, std::string& data)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return Failure(PictureStatus::Missing, "there is no such file");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return Failure(PictureStatus::Unreadable, std::strerror(errno));
    const auto size = std::filesystem::file_size(path, error);
    if (!error && static_cast<std::int64_t>(size) > kLargestFileBytes)
        return Failure(PictureStatus::TooLarge, "the file is too large for a picture (over " + MiB(kLargestFileBytes) + ")");
    char chunk[64 * 1024];
    for (;;) {
        const std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
        data.append(chunk, count);
        if (static_cast<std::int64_t>(data.size()) > kLargestFileBytes)
            return Failure(PictureStatus::TooLarge, "the file is too large for a picture (over " + MiB(kLargestFileBytes) + ")");
        if (count < sizeof chunk)
            break;
    }
    if (std::ferror(file.get()))
        return Failure(PictureStatus::Unreadable, std::strerror(errno ? errno : EIO));
    PictureRead read;
    read.status = PictureStatus::Read;
    return read;
}

} // namespace

PictureRead ReadPicture(const std::string& path, std::int64_t budgetBytes)
{
    std::string data;
    if (PictureRead file = ReadFileBytes(path, data); file.status != PictureStatus::Read)
        return file;
    if (data.empty())
        return Failure(PictureStatus::Damaged, "the file is empty");

    const char* signed_ = SignedFormat(data);
    const std::string format = signed_ ? signed_ : "Targa";
    const stbi_io_callbacks callbacks { Source::Read, Source::Skip, Source::AtEnd };
    int width = 0;
    int height = 0;
    int channels = 0;
    Source header { data };
    // The decoder refuses a PNG header claiming more than a gigabyte without saying why.
    const bool pngHeader = format == "PNG" && data.size() >= 24 && data.compare(12, 4, "IHDR") == 0;
    if (pngHeader) {
        width = PngDimension(data, 16);
        height = PngDimension(data, 20);
    }
    if (!pngHeader && !stbi_info_from_callbacks(&callbacks, &header, &width, &height, &channels)) {
        if (!signed_)
            return Failure(PictureStatus::NotAPicture, "not a picture (PNG, JPEG, GIF, BMP or Targa)");
        return Failure(PictureStatus::Damaged, "damaged " + format + " picture: " + stbi_failure_reason());
    }
    const std::int64_t bytes = std::int64_t{ width } * height * 4;
    const std::int64_t limit = std::min(kLargestPictureBytes, budgetBytes);
    if (bytes > limit) {
        const std::string size = std::to_string(width) + " by " + std::to_string(height) + " pixels";
        if (bytes > kLargestPictureBytes)
            return Failure(PictureStatus::TooLarge, "the picture is too large: " + size + " (at most " + MiB(kLargestPictureBytes) + " decoded)");
        return Failure(PictureStatus::TooLarge, "the picture is too large: " + size + " would pass the " + MiB(kPictureBudgetBytes)
                           + " that all pictures together may take");
    }

    Source source { data };
    Picture picture;
    picture.pixels.reset(reinterpret_cast<std::uint32_t*>(
        stbi_load_from_callbacks(&callbacks, &source, &picture.width, &picture.height, &channels, 4)));
    if (!picture.pixels)
        return Failure(PictureStatus::Damaged, "damaged " + format + " picture: " + stbi_failure_reason());
    if (source.ranDry || (!signed_ && !TargaHoldsItsPixels(data, picture.width, picture.height)))
        return Failure(PictureStatus::Damaged, "damaged " + format + " picture: the file ends before the picture does");
    // Red and blue change places and alpha goes: RGBA bytes become 0xFFRRGGBB values.
    auto* bytesOut = reinterpret_cast<std::uint8_t*>(picture.pixels.get());
    const std::int64_t count = std::int64_t{ picture.width } * picture.height;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint8_t* p = bytesOut + i * 4;
        const std::uint32_t value = 0xFF000000u | (std::uint32_t{ p[0] } << 16) | (std::uint32_t{ p[1] } << 8) | p[2];
        picture.pixels[i] = value;
    }
    PictureRead read;
    read.status = PictureStatus::Read;
    read.picture = std::move(picture);
    return read;
}
