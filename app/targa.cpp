#include "targa.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#include <memory>

namespace {

// The same ceiling the toolkit's own readers keep: a header may claim any size.
constexpr qint64 largestPictureBytes = 256LL * 1024 * 1024;

} // namespace

QImage DecodeTarga(const QByteArray& data, QString& error)
{
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.constData());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes, int(data.size()), &width, &height, &channels))
        return {};
    if (qint64(width) * height * 4 > largestPictureBytes) {
        error = QStringLiteral("the Targa picture claims an impossible size of %1 by %2 pixels").arg(width).arg(height);
        return {};
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes, int(data.size()), &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) {
        error = QStringLiteral("damaged Targa picture: %1").arg(QString::fromLatin1(stbi_failure_reason()));
        return {};
    }
    return QImage(pixels.get(), width, height, width * 4, QImage::Format_RGBA8888).copy();
}
