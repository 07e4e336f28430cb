/*
 * Decodes Targa data held in memory with stb_image. The header is read first to recognise the
 * format and bound the size; the pixels are then decoded through callbacks that watch for the end
 * of the data, and copied into an image that owns them.
 */
#include "targa.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Limits each side only: 16384 by 16384 at four bytes a pixel would still be 1 GiB, so the total
// is checked separately in DecodeTarga.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The same ceiling the toolkit's own readers keep: a header may claim any size.
constexpr qint64 largestPictureBytes = 256LL * 1024 * 1024;

// Feeds the decoder and notes when it wants more than the file holds: the decoder
// itself pads a cut-off picture with black instead of failing.
struct Source {
    const QByteArray& data;
    qsizetype position = 0;
    bool ranDry = false;

    static int Read(void* user, char* into, int size)
    {
        auto* source = static_cast<Source*>(user);
        // May be less than asked for near the end; the decoder learns the real number from the
        // return value.
        const qsizetype count = std::min<qsizetype>(size, source->data.size() - source->position);
        if (count <= 0) {
            source->ranDry = true;
            return 0;
        }
        std::memcpy(into, source->data.constData() + source->position, size_t(count));
        source->position += count;
        return int(count);
    }
    static void Skip(void* user, int count)
    {
        auto* source = static_cast<Source*>(user);
        source->position += count;
        if (source->position > source->data.size()) {
            source->ranDry = true;
            // Brought back to the end so that position never exceeds the size, which Read
            // subtracts it from.
            source->position = source->data.size();
        }
    }
    static int AtEnd(void* user)
    {
        const auto* source = static_cast<Source*>(user);
        return source->position >= source->data.size();
    }
};

} // namespace

QImage DecodeTarga(const QByteArray& data, QString& error)
{
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.constData());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Leaves error untouched when the header is not Targa, so the caller must pass an empty string
    // to tell the cases apart.
    if (!stbi_info_from_memory(bytes, int(data.size()), &width, &height, &channels))
        return {};
    // Widened to 64 bits before multiplying. 8192 by 8192 comes to exactly 256 MiB and is still
    // accepted.
    if (qint64(width) * height * 4 > largestPictureBytes) {
        error = QStringLiteral("the Targa picture claims an impossible size of %1 by %2 pixels").arg(width).arg(height);
        return {};
    }
    Source source { data };
    const stbi_io_callbacks callbacks { Source::Read, Source::Skip, Source::AtEnd };
    // Four channels are requested whatever the file holds, which the row length of width * 4 below
    // depends on. The pointer frees the pixels on every way out.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_callbacks(&callbacks, &source, &width, &height, &channels, 4), stbi_image_free);
    if (pixels && source.ranDry) {
        error = QStringLiteral("the Targa picture is cut off");
        return {};
    }
    if (!pixels) {
        error = QStringLiteral("damaged Targa picture: %1").arg(QString::fromLatin1(stbi_failure_reason()));
        return {};
    }
    // The QImage built here only borrows the decoder's buffer; copy() gives the result its own
    // pixels before that buffer is freed.
    return QImage(pixels.get(), width, height, width * 4, QImage::Format_RGBA8888).copy();
}
