// The committed Windows icon is what make_tangrams --icon draws today. Antialiased
// edges are drawn by the toolkit's raster engine, whose processor-specific code
// rounds semi-transparent pixels differently from machine to machine, so each size
// is decoded and compared pixel by pixel with a unit or two of slack instead of
// byte for byte; a changed figure, a moved one or a missing size still differs.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// The most a premultiplied channel may differ by at one pixel.
constexpr int kSlack = 2;

unsigned Word(const QByteArray &bytes, qsizetype at)
{
    return unsigned(uchar(bytes[at])) | unsigned(uchar(bytes[at + 1])) << 8;
}

unsigned Dword(const QByteArray &bytes, qsizetype at) { return Word(bytes, at) | Word(bytes, at + 2) << 16; }

// Each image of an icon file, decoded, in the file's order; nothing when the file is
// not an icon whose images all decode.
std::optional<std::vector<QImage>> IconImages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 6 || Word(bytes, 0) != 0 || Word(bytes, 2) != 1)
        return std::nullopt;
    std::vector<QImage> images;
    for (unsigned i = 0, count = Word(bytes, 4); i < count; ++i) {
        const qsizetype entry = 6 + 16 * qsizetype(i);
        if (entry + 16 > bytes.size())
            return std::nullopt;
        const qsizetype size = Dword(bytes, entry + 8), offset = Dword(bytes, entry + 12);
        if (offset + size > bytes.size())
            return std::nullopt;
        QImage image = QImage::fromData(bytes.mid(offset, size), "PNG");
        if (image.isNull())
            return std::nullopt;
        images.push_back(image.convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

int Premultiplied(int channel, int alpha) { return (channel * alpha + 127) / 255; }

// Empty when the two sets of images are alike; else what differs first.
std::string Unlike(const std::vector<QImage> &drawn, const std::vector<QImage> &kept)
{
    if (drawn.size() != kept.size())
        return std::to_string(drawn.size()) + " sizes drawn, " + std::to_string(kept.size()) + " kept";
    for (size_t i = 0; i < drawn.size(); ++i) {
        const QImage &a = drawn[i], &b = kept[i];
        const std::string size = std::to_string(a.width()) + " x " + std::to_string(a.height());
        if (a.size() != b.size())
            return "image " + std::to_string(i) + ": " + size + " drawn, " + std::to_string(b.width()) + " x "
                + std::to_string(b.height()) + " kept";
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                // Premultiplied, so that a colour under almost no alpha counts for almost nothing.
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int pa = qAlpha(p), qa = qAlpha(q);
                const int deltas[] = { pa - qa, Premultiplied(qRed(p), pa) - Premultiplied(qRed(q), qa),
                                       Premultiplied(qGreen(p), pa) - Premultiplied(qGreen(q), qa),
                                       Premultiplied(qBlue(p), pa) - Premultiplied(qBlue(q), qa) };
                for (int d : deltas)
                    if (std::abs(d) > kSlack)
                        return size + " at (" + std::to_string(x) + ", " + std::to_string(y) + "): drawn "
                            + std::to_string(p) + ", kept " + std::to_string(q);
            }
    }
    return {};
}

std::vector<QImage> Committed()
{
    const auto images = IconImages(TANGRAM_SOURCE_DIR "/win32/tangram-task.ico");
    if (!images)
        ADD_FAILURE() << "win32/tangram-task.ico is not an icon whose images decode";
    return images.value_or(std::vector<QImage>{});
}

TEST(Icon, TheCommittedIconIsWhatTheToolDrawsNow)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString drawnPath = scratch.filePath("icon.ico");
    // The tool's command, a word a line: an emulator and its options may come first.
    // Spawned plainly, which an emulator can follow, unlike the toolkit's own way.
    std::vector<std::string> words;
    for (const QString &word : QString(MAKE_TANGRAMS).split('\n', Qt::SkipEmptyParts))
        words.push_back(word.toStdString());
    words.insert(words.end(), { "--icon", drawnPath.toStdString() });
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0) << words[0];
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "make_tangrams --icon ended with " << status;
    const auto drawn = IconImages(drawnPath);
    ASSERT_TRUE(drawn) << "make_tangrams --icon wrote no icon whose images decode";
    const std::vector<QImage> kept = Committed();
    ASSERT_EQ(kept.size(), 5u) << "the icon holds the sizes Windows shows: 16, 24, 32, 48 and 256";
    EXPECT_EQ(Unlike(*drawn, kept), "")
        << "win32/tangram-task.ico is not what make_tangrams --icon draws; regenerate it";
}

// What the comparison must let through, and what it must catch, made from the
// committed icon itself.
TEST(Icon, TheComparisonTakesRoundingAndCatchesARealChange)
{
    const std::vector<QImage> kept = Committed();
    ASSERT_FALSE(kept.empty());
    // A semi-transparent edge pixel of the smallest size, where rounding shows.
    QPoint edge(-1, -1);
    for (int y = 0; y < kept[0].height() && edge.x() < 0; ++y)
        for (int x = 0; x < kept[0].width(); ++x)
            if (int a = qAlpha(kept[0].pixel(x, y)); a > 40 && a < 215) {
                edge = { x, y };
                break;
            }
    ASSERT_GE(edge.x(), 0) << "the 16-pixel image has no semi-transparent edge";

    const auto nudged = [&](int by) {
        std::vector<QImage> images = kept;
        const QRgb p = images[0].pixel(edge);
        images[0].setPixel(edge, qRgba(qRed(p), qGreen(p), qBlue(p), qAlpha(p) + by));
        return images;
    };
    const auto moved = [&] {
        std::vector<QImage> images = kept;
        images[1] = kept[1].copy(-1, 0, kept[1].width(), kept[1].height()).convertToFormat(QImage::Format_ARGB32);
        return images;
    };
    const auto without = [&](size_t size) {
        std::vector<QImage> images = kept;
        images.erase(images.begin() + qsizetype(size));
        return images;
    };
    const auto swapped = [&] {
        std::vector<QImage> images = kept;
        std::swap(images[2], images[3]);
        return images;
    };
    const auto recoloured = [&] {
        std::vector<QImage> images = kept;
        QImage &big = images[4];
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                if (const QRgb p = big.pixel(x, y); qAlpha(p) == 255)
                    big.setPixel(x, y, qRgba(qRed(p) + 10 > 255 ? 255 : qRed(p) + 10, qGreen(p), qBlue(p), 255));
        return images;
    };
    struct Case {
        const char *name;
        std::vector<QImage> drawn;
        bool alike;
    };
    const Case cases[] = {
        { "the same images", kept, true },
        { "an edge pixel's alpha one unit off", nudged(1), true },
        { "an edge pixel's alpha two units off", nudged(2), true },
        { "an edge pixel's alpha three units off", nudged(3), false },
        { "the 24-pixel figure moved by one pixel", moved(), false },
        { "the 256-pixel figure in another grey", recoloured(), false },
        { "the 48-pixel size left out", without(3), false },
        { "two sizes in each other's place", swapped(), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Unlike(c.drawn, kept).empty(), c.alike) << c.name << ": " << Unlike(c.drawn, kept);
}

} // namespace
