/*
 * Turns a file into an opaque image or a message saying why not. The content's opening bytes
 * choose one of the toolkit's readers; data without a known signature goes to the Targa decoder,
 * and both paths end in Opaque.
 */
#include "picture_file.h"

#include "targa.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

// Larger files are no stimulus; reading them whole would only exhaust memory.
constexpr qint64 largestFileBytes = 256LL * 1024 * 1024;

// The formats whose files begin with a signature; Targa has none.
const char* SignedFormat(const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    if (data.startsWith("BM"))
        return "bmp";
    return nullptr;
}

QImage Opaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // ARGB32 keeps colour apart from alpha, so raising alpha to full reveals the stored colour
    // without blending: 0x00FF0000 becomes 0xFFFF0000, solid red.
    QImage opaque = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < opaque.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    // Relabels the pixels without converting them, which works because both formats use the same
    // 32-bit layout.
    opaque.reinterpretAsFormat(QImage::Format_RGB32);
    return opaque;
}

} // namespace

PictureFile LoadPictureFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { {}, file.errorString() };
    // Checked before readAll, which would take the whole file into memory.
    if (file.size() > largestFileBytes)
        return { {}, QStringLiteral("the file is too large for a picture") };
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return { {}, file.errorString() };
    if (data.isEmpty())
        return { {}, QStringLiteral("the file is empty") };

    // A signature settles the format: if its reader fails, the file is reported as damaged and not
    // tried as Targa.
    if (const char* format = SignedFormat(data)) {
        QBuffer buffer;
        buffer.setData(data);
        QImageReader reader(&buffer, format);
        const QImage image = reader.read();
        if (image.isNull())
            return { {}, QStringLiteral("damaged %1 picture: %2").arg(QString::fromLatin1(format).toUpper(), reader.errorString()) };
        return { Opaque(image), {} };
    }
    QString targaError;
    const QImage image = DecodeTarga(data, targaError);
    if (!image.isNull())
        return { Opaque(image), {} };
    // A null image with a message is a Targa that failed; without one, the data was not recognised
    // at all.
    if (!targaError.isEmpty())
        return { {}, targaError };
    return { {}, QStringLiteral("not a picture (PNG, JPEG, GIF, BMP or Targa)") };
}
