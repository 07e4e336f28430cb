// The form on the offscreen platform: board layout, pictures, keys, selection and the record.
#include "Unit1.h"
#include "input_cases.h"
#include "result_record.h"
#include "task_clock.h"
#include "timage.h"
#include "tshape.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <memory>

namespace {

// Frames are drawn with a silver pen while unselected and a green one once selected; the count's
// text is green at exactly eleven selections and red at 1 and 12.
const QColor silver(192, 192, 192);
const QColor green(0, 128, 0);
const QColor red(255, 0, 0);

// Screen position of the middle of tile n (1..30) on the board centred on 1920x1080.
QPoint TileCellMiddle(int n)
{
    // Tiles are numbered down the columns, five to a column: n = 11 gives c = 3, r = 1, and n = 30
    // gives c = 6, r = 5.
    const int c = (n - 1) / 5 + 1;
    const int r = (n - 1) % 5 + 1;
    // The integer division adds a 30-pixel gap after every second column, so it must stay before
    // the multiplication. For n = 11, x is 584 + 20 + 220 + 30 + 50 = 904 and y is 188 + 70 + 0 +
    // 50 = 308, which is tile 11's corner (270, 70) on the panel at (584, 188), plus half of a
    // 100-pixel picture.
    return QPoint(584 + 20 + (c - 1) * 110 + (c - 1) / 2 * 30 + 50, 188 + 70 + (r - 1) * 110 + 50);
}

// The CRC-32 that closes a PNG chunk, worked out bit by bit: the register starts at all ones, is
// shifted right with the reflected polynomial, and is inverted at the end. The caller passes the
// chunk type together with its data.
QByteArray Crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        crc ^= quint8(byte);
        // The term 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    QByteArray text(4, '\0');
    // PNG stores its numbers with the highest byte first, whatever the machine's own order is.
    qToBigEndian(crc ^ 0xFFFFFFFFu, text.data());
    return text;
}

// A PNG whose header claims width by height pixels and that holds no pixel data.
QByteArray PngHeaderOnly(quint32 width, quint32 height)
{
    // The array starts with the chunk's type because the checksum covers type and data but not the
    // length in front of them.
    QByteArray ihdr("IHDR");
    QByteArray size(8, '\0');
    qToBigEndian(width, size.data());
    qToBigEndian(height, size.data() + 4);
    // The explicit length is needed: the literal holds zero bytes, and a plain C string would end
    // at the first one.
    ihdr += size + QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray length(4, '\0');
    // Thirteen is the data alone: two 4-byte sizes and the five bytes after them. The type's four
    // letters are not counted.
    qToBigEndian(quint32(13), length.data());
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + length + ihdr + Crc32(ihdr);
}

// An uncompressed 24-bit Targa picture of one colour.
QByteArray Targa(int width, int height, QColor colour, bool withPixels = true)
{
    // Every header byte not set below stays zero, which in Targa means no identifying text, no
    // colour map and an origin at (0, 0).
    QByteArray header(18, '\0');
    // Type 2 is uncompressed true colour. Callers that want run-length packets ask for the header
    // alone, change this byte to 10 and append the packets themselves.
    header[2] = 2;
    // Targa keeps its sizes as 16-bit numbers, low byte first, so width and height must each stay
    // below 65536.
    qToLittleEndian(quint16(width), header.data() + 12);
    qToLittleEndian(quint16(height), header.data() + 14);
    header[16] = 24;
    header[17] = 0x20;  // rows from the top
    // A header alone lets a test claim a huge picture without building its pixels.
    if (!withPixels)
        return header;
    // Three bytes a pixel, in Targa's order of blue, green, red, with no padding at the end of a
    // row.
    QByteArray pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels += char(colour.blue());
        pixels += char(colour.green());
        pixels += char(colour.red());
    }
    return header + pixels;
}

// Encodes in memory, so that a test can cut the bytes short or store them under a name that does
// not match their format.
QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The format has no alpha channel, so whatever is encoded from it is opaque.
QImage Solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// One run of the task in the working directory, with its ends recorded instead of taken.
class Session {
public:
    // The form is made first, so anything its constructor reports comes before the recorders below
    // are in place. They are in place before show(), which lets failures while the board is built
    // land in errors. The reader supplies the pictures; a test can pass one that blocks.
    explicit Session(std::vector<std::string> arguments = { "tangram-task" },
                     TForm1::StimuliReader reader = [] { return ReadStimuli(); })
        : form(arguments, nullptr, std::move(reader))
    {
        // Counting instead of leaving keeps the process alive after a halt, so the form can still
        // be inspected, and a second halt would show as 2.
        form.setHalt([this] { ++halts; });
        form.setErrorBox([this](const QString& message) { errors << message; });
        form.show();
    }

    // Runs the event loop until the panel appears and gives false when Qt's default time limit
    // passes. The board is built in that loop, so right after a Session is made the panel is still
    // hidden.
    bool waitForBoard() { return QTest::qWaitFor([this] { return panel()->isVisible(); }); }
    QWidget* panel() { return form.findChild<QWidget*>(QStringLiteral("pn_main")); }
    QPushButton* button() { return form.findChild<QPushButton*>(QStringLiteral("bt_dalej")); }
    QLabel* count() { return form.findChild<QLabel*>(QStringLiteral("lb_sel")); }
    // Numbers start at 1. A frame the build did not reach is null, as after a damaged picture, so
    // check it before use in such a test.
    TShape* frame(int n) { return form.frame(n); }
    TImage* tile(int n) { return form.tile(n); }

    // The click goes to the window and not to a chosen widget, so Qt itself finds what lies under
    // the point. The window starts at (0, 0), which makes screen and window positions the same.
    void press(QPoint screenPoint, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(form.windowHandle(), button, {}, screenPoint);
    }
    // Each press toggles, so a number given twice ends as it began.
    void pressFrames(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            press(TileCellMiddle(n));
    }
    // Sent to the window as well, so the key takes the route a real one does, through whichever
    // widget has the focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(form.windowHandle(), key, modifiers);
    }
    // The count's colour, the same whether the window is active or not; invalid if not.
    QColor countColour()
    {
        const QPalette& palette = count()->palette();
        const QColor active = palette.color(QPalette::Active, QPalette::WindowText);
        return palette.color(QPalette::Inactive, QPalette::WindowText) == active ? active : QColor();
    }
    const TaskState& state() const { return form.state(); }

    // Declared before the two records, so it is made before them; the callbacks that write to them
    // are therefore set in the constructor's body, when all three exist.
    TForm1 form;
    int halts = 0;
    QStringList errors;
};

} // namespace

class FormTest : public QObject {
    Q_OBJECT

private:
    // The pictures and records are found by relative paths, so each test, and each row of a
    // data-driven one, gets an empty directory of its own as the working directory.
    std::unique_ptr<QTemporaryDir> scratch;
    QString previous;

    // Writes the bytes as they are: number 5 becomes tangram/tangram05.png even if they hold a BMP
    // or plain text. An existing picture is replaced. A failed QVERIFY here marks the test as
    // failed but returns from this helper alone.
    void putPicture(int n, const QByteArray& bytes)
    {
        QDir().mkpath(QStringLiteral("tangram"));
        QFile file(QStringLiteral("tangram/tangram%1.png").arg(n, 2, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void putAllPictures(QColor colour)
    {
        // Encoded once and written under every number. At 100 by 100 each tile gets the size that
        // TileCellMiddle and the geometry checks count on.
        const QByteArray png = Encoded(Solid(100, 100, colour), "PNG");
        for (int n = 1; n <= kTileCount; ++n)
            putPicture(n, png);
    }
    // Looks at the working directory itself and not at folders below it; sorted by name, so the
    // list can be compared as a whole.
    QStringList recordFiles() { return QDir().entryList({ QStringLiteral("*.txt") }, QDir::Files, QDir::Name); }

private slots:
    // Qt Test runs this before every test function and every data row, and cleanup() after each of
    // them, also when the test failed.
    void init()
    {
        previous = QDir::currentPath();
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        QDir::setCurrent(scratch->path());
    }
    void cleanup()
    {
        // The working directory moves back first, because some systems refuse to delete a
        // directory that is still in use as one.
        QDir::setCurrent(previous);
        scratch.reset();
    }

    void windowCoversMonitorAndBoardIsCentred()
    {
        putAllPictures(Qt::darkGray);
        Session run;
        QCOMPARE(run.form.geometry(), QRect(0, 0, 1920, 1080));
        QVERIFY(run.form.windowFlags() & Qt::FramelessWindowHint);
        // Checked before the event loop has run: the window covers the screen at once, the board
        // follows later.
        QVERIFY(!run.panel()->isVisible());
        QVERIFY(run.waitForBoard());
        // Centring gives halves on both axes, (1920 - 753) / 2 = 583.5 and (1080 - 705) / 2 =
        // 187.5, and both round up. TileCellMiddle has the same 584 and 188 built in.
        QCOMPARE(run.panel()->geometry(), QRect(584, 188, 753, 705));
        QCOMPARE(run.tile(1)->geometry(), QRect(20, 70, 100, 100));
        QCOMPARE(run.tile(11)->geometry(), QRect(270, 70, 100, 100));
        QCOMPARE(run.tile(30)->geometry(), QRect(630, 510, 100, 100));
        // A frame reaches four pixels beyond its picture on each side: 630 - 4 = 626, and 100 + 8
        // = 108.
        QCOMPARE(run.frame(30)->geometry(), QRect(626, 506, 108, 108));
        QCOMPARE(run.tile(7)->objectName(), QStringLiteral("picture_007"));
        QCOMPARE(run.frame(23)->objectName(), QStringLiteral("shape_023"));
        for (int n = 1; n <= kTileCount; ++n)
            QCOMPARE(run.frame(n)->penColor(), silver);
        // The button stays on top of everything on the panel, each frame above its tile.
        const QObjectList& stack = run.panel()->children();
        // Qt keeps child widgets in stacking order, the topmost last, so positions in this list
        // tell what covers what.
        QCOMPARE(stack.last(), run.button());
        QVERIFY(stack.indexOf(run.frame(5)) > stack.indexOf(run.tile(5)));
        // The text before any press ends in a space; the later counts, such as "1", have none.
        QCOMPARE(run.count()->text(), QStringLiteral("0 "));
        QVERIFY(!run.button()->isEnabled());
        QVERIFY(run.errors.isEmpty());
        QCOMPARE(run.halts, 0);
    }

    void theTaskClockStartsAsTheFormIsMade()
    {
        // The duration counts from the form's making, not from its first drawing.
        const QDateTime wallBefore = QDateTime::currentDateTime();
        // Reading the counter on both sides of the constructor boxes the form's own reading in.
        // The form is not shown, so a start taken at the first drawing would fall outside.
        const std::int64_t before = TaskCounter();
        const TForm1 form({ "tangram-task" });
        const std::int64_t after = TaskCounter();
        const QDateTime wallAfter = QDateTime::currentDateTime();
        const TaskState& state = form.state();
        QVERIFY(before <= state.StartCounter && state.StartCounter <= after);
        QCOMPARE(state.CounterFrequency, TaskCounterFrequency());
        // The record's start time is read with the counter, not at some other moment.
        const LocalDateTime& t = state.StartTime;
        const QDateTime start(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.millisecond));
        // Both limits allow equality, since all three times are in whole milliseconds and may well
        // be the same.
        QVERIFY2(wallBefore <= start && start <= wallAfter, qPrintable(start.toString(Qt::ISODateWithMs)));
    }

    void missingAndOddSizedPictures()
    {
        // A 120 by 90 picture gets a 128 by 98 frame. Tile 2, with a width of 10 and a height of
        // 200, gets one of 108 by 208: the narrow width is framed as if it were 100, while the
        // height of 90 above keeps its own size.
        putPicture(1, Encoded(Solid(120, 90, Qt::red), "PNG"));
        putPicture(2, Encoded(Solid(10, 200, Qt::red), "PNG"));
        QDir().mkpath(QStringLiteral("tangram/tangram03.png"));  // a directory is no picture file
        Session run;
        QVERIFY(run.waitForBoard());
        QCOMPARE(run.tile(1)->geometry(), QRect(20, 70, 120, 90));
        QCOMPARE(run.frame(1)->geometry(), QRect(16, 66, 128, 98));
        QCOMPARE(run.frame(2)->geometry(), QRect(16, 176, 108, 208));
        // Tile 3, whose name belongs to a directory, and the tiles without a file turn out alike:
        // an empty picture, a frame of the usual 108 pixels, and no error.
        for (int n = 3; n <= kTileCount; ++n) {
            QCOMPARE(run.tile(n)->size(), QSize(0, 0));
            QCOMPARE(run.frame(n)->size(), QSize(108, 108));
            QCOMPARE(run.frame(n)->pos(), run.tile(n)->pos() - QPoint(4, 4));
        }
        QVERIFY(run.errors.isEmpty());
    }

    void picturesAreReadByContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("topLeft");
        QTest::newRow("PNG") << Encoded(Solid(64, 48, QColor(10, 20, 30)), "PNG") << QSize(64, 48) << QColor(10, 20, 30);
        // White survives JPEG's lossy coding unchanged, so the exact colour comparison holds for
        // this row too.
        QTest::newRow("JPEG") << Encoded(Solid(40, 30, Qt::white), "JPEG") << QSize(40, 30) << QColor(Qt::white);
        QTest::newRow("BMP") << Encoded(Solid(33, 21, QColor(0, 0, 255)), "BMP") << QSize(33, 21) << QColor(0, 0, 255);
        // The length of 35 is given because the picture is full of zero bytes that would otherwise
        // end it early.
        QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                                           ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 35)
                             << QSize(1, 1) << QColor(255, 0, 0);
        QTest::newRow("Targa") << Targa(30, 20, QColor(200, 100, 50)) << QSize(30, 20) << QColor(200, 100, 50);
        QByteArray runLength = Targa(30, 20, QColor(200, 100, 50), false);
        runLength[2] = 10;
        // Five runs cover the whole picture: 4 * 128 + 88 = 600 = 30 * 20. A run cannot be longer
        // than 128 pixels.
        for (int run : { 128, 128, 128, 128, 88 }) {
            // The high bit marks a run and the low seven bits hold its length less one: 128
            // becomes 0xFF and 88 becomes 0xD7.
            runLength += char(0x80 | (run - 1));
            runLength += "\x32\x64\xc8";  // blue, green, red
        }
        QTest::newRow("run-length Targa") << runLength << QSize(30, 20) << QColor(200, 100, 50);
        QImage seeThrough(20, 20, QImage::Format_ARGB32);
        // Alpha is zero but the green is kept, as this format does not multiply colours by alpha.
        // A loader that blended the picture onto a background would lose the 200.
        seeThrough.fill(qRgba(0, 200, 0, 0));
        QTest::newRow("transparent PNG shows its stored colour")
            << Encoded(seeThrough, "PNG") << QSize(20, 20) << QColor(0, 200, 0);
    }
    void picturesAreReadByContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QColor, topLeft);
        // Each row is stored with the .png ending, so the format can be told from the bytes but
        // not from the name.
        putPicture(4, bytes);
        Session run;
        QVERIFY(run.waitForBoard());
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
        QCOMPARE(run.tile(4)->size(), size);
        QCOMPARE(run.tile(4)->picture().pixelColor(0, 0), topLeft);
        // The picture comes out without an alpha channel even when the file had one.
        QVERIFY(!run.tile(4)->picture().hasAlphaChannel());
    }

    void damagedPicturesStopTheBuild_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("empty");
        QTest::newRow("text") << QByteArray("not a picture at all\n") << QStringLiteral("not a picture");
        // The signature and header chunk take 33 bytes, so after a cut at 60 the size is still
        // readable and the damage lies further on.
        QTest::newRow("cut-off PNG") << Encoded(Solid(100, 100, Qt::red), "PNG").left(60)
                                     << QStringLiteral("damaged PNG");
        // The three oversized rows hold headers and no pixels. Being told "too large" and not "the
        // file ends" shows that the size is judged before the pixels are read. The smallest claim,
        // 8192 by 8192, is 67,108,864 pixels.
        QTest::newRow("PNG claiming 100000 by 100000")
            << PngHeaderOnly(100000, 100000) << QStringLiteral("too large: 100000 by 100000 pixels");
        QTest::newRow("Targa claiming 16000 by 16000")
            << Targa(16000, 16000, Qt::red, false) << QStringLiteral("too large: 16000 by 16000 pixels");
        QTest::newRow("Targa claiming 8192 by 8192")
            << Targa(8192, 8192, Qt::red, false) << QStringLiteral("too large: 8192 by 8192 pixels");
        // Of the 1800 bytes of pixels, 82 are left after the 18-byte header.
        QTest::newRow("cut-off Targa") << Targa(30, 20, Qt::red).left(100)
                                       << QStringLiteral("damaged Targa picture: the file ends before the picture does");
        QByteArray runLengthTarga = Targa(30, 20, Qt::red, false);
        runLengthTarga[2] = 10;
        runLengthTarga += QByteArray("\xff\x01\x02\x03", 4);  // one run of 128 of 600 pixels
        QTest::newRow("cut-off run-length Targa")
            << runLengthTarga << QStringLiteral("damaged Targa picture: the file ends before the picture does");
    }
    void damagedPicturesStopTheBuild()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        // All the others are good, so the one error can come from picture 5 alone.
        putAllPictures(Qt::darkGray);
        putPicture(5, bytes);
        Session run;
        QTRY_COMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors.first().contains(QStringLiteral("tangram/tangram05.png")), qPrintable(run.errors.first()));
        QVERIFY2(run.errors.first().contains(says), qPrintable(run.errors.first()));
        // Gives a second error, or a board shown in spite of the first, time to turn up before the
        // checks below.
        QTest::qWait(50);
        QVERIFY(!run.panel()->isVisible());
        // The build goes in number order and stops at the bad picture: what came before it stays,
        // and frame 5 is still null.
        QVERIFY(run.tile(4) && run.frame(4));
        QVERIFY(!run.frame(5));
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(run.halts, 0);
        // The form is stuck without a board, but the way out still works.
        run.key(Qt::Key_Escape);
        QCOMPARE(run.halts, 1);
    }

    void framesOutlineOnlyTheirMargin()
    {
        putAllPictures(QColor(10, 20, 200));
        Session run;
        QVERIFY(run.waitForBoard());
        // Tile 2 is selected and tile 1 is not, so one grab shows both pen colours.
        run.pressFrames({ 2 });
        const QImage board = run.panel()->grab().toImage();
        const QPoint corner = run.tile(1)->pos();
        // The outline is four pixels wide. The picture's last column is 99, so 99 + d walks
        // through the right margin as d walks out from the upper left corner.
        for (int d = 1; d <= 4; ++d) {
            QCOMPARE(board.pixelColor(corner - QPoint(d, d)), silver);
            QCOMPARE(board.pixelColor(corner + QPoint(99 + d, 50)), silver);
        }
        // The fifth pixel out is the background, and the picture's own corners keep their colour:
        // the frame lies above the tile yet paints nothing inside the margin.
        QCOMPARE(board.pixelColor(corner - QPoint(5, 5)), QColor(Qt::white));
        QCOMPARE(board.pixelColor(corner), QColor(10, 20, 200));
        QCOMPARE(board.pixelColor(corner + QPoint(99, 99)), QColor(10, 20, 200));
        QCOMPARE(board.pixelColor(run.tile(2)->pos() - QPoint(1, 1)), green);
        QCOMPARE(board.pixelColor(run.tile(2)->pos()), QColor(10, 20, 200));
        // The backdrops: a one-pixel black edge around their fill.
        QCOMPARE(board.pixelColor(8, 16), QColor(Qt::black));
        QCOMPARE(board.pixelColor(248, 640), QColor(Qt::black));
        QCOMPARE(board.pixelColor(9, 17), QColor(Qt::white));
    }

    void fixedLayoutIsTheSharedBoards()
    {
        // The controls as made, with the toolkit's own names for alignment and font.
        Session run;
        // Turns a widget's place into the shared layout's Rect, so the two can be compared
        // directly.
        const auto rectOf = [](const QWidget* widget) {
            const QRect g = widget->geometry();
            return Rect { g.x(), g.y(), g.width(), g.height() };
        };
        QCOMPARE(rectOf(run.form.findChild<QWidget*>(QStringLiteral("Shape4"))), kShape4);
        // The size alone is compared, since the panel's position comes from centring it on the
        // screen.
        QCOMPARE(run.panel()->size(), QSize(kPanelDesign.width, kPanelDesign.height));
        for (const FixedControl& backdrop : kBackdrops)
            QCOMPARE(rectOf(run.form.findChild<QWidget*>(QLatin1String(backdrop.name))), backdrop.bounds);
        std::vector<FixedLabel> labels(kLabels.begin(), kLabels.end());
        // The count is a label like the others and goes through the same checks.
        labels.push_back(kCountLabel);
        for (const FixedLabel& expected : labels) {
            const auto* label = run.form.findChild<QLabel*>(QLatin1String(expected.name));
            // A label that cannot be found ends the test here by name, before the pointer is used.
            QVERIFY2(label, expected.name);
            QCOMPARE(rectOf(label), expected.bounds);
            QCOMPARE(label->text(), QString::fromUtf8(expected.text));
            QCOMPARE(label->font().bold(), expected.bold);
            QCOMPARE(label->font().family(), QLatin1String(kBoardFontFamily));
            QCOMPARE(label->font().pixelSize(), kBoardFontPixels);
            // The mask drops the vertical part of the alignment, which the shared layout does not
            // give.
            const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
            const Qt::Alignment wanted = expected.align == TextAlign::Centre ? Qt::AlignHCenter
                : expected.align == TextAlign::Right                       ? Qt::AlignRight
                                                                           : Qt::AlignLeft;
            QCOMPARE(horizontal, wanted);
        }
        QCOMPARE(rectOf(run.button()), kConfirmButton);
        QCOMPARE(run.button()->text(), QLatin1String(kConfirmCaption));
    }

    void waysOutWorkWhilePicturesAreRead()
    {
        putAllPictures(Qt::darkGray);
        std::promise<void> diskAnswers;
        // A shared future can be copied, and the reader needs that because it is stored in a
        // std::function.
        std::shared_future<void> answered = diskAnswers.get_future().share();
        Session run({ "tangram-task" }, [answered] {
            answered.wait();
            return ReadStimuli();
        });
        // The disk answers once the ways out were tried, or after three seconds
        // whatever happens, so that a form that waits for it fails here rather than hanging.
        std::promise<void> triedWaysOut;
        std::atomic<bool> diskAnswered = false;
        // Stands in for a slow disk: it sets the flag first and then lets the reader go on, so a
        // true flag means the three seconds ran out before the ways out had been tried.
        std::thread disk([&, tried = triedWaysOut.get_future()] {
            tried.wait_for(std::chrono::seconds(3));
            diskAnswered = true;
            diskAnswers.set_value();
        });
        QVERIFY(QTest::qWaitForWindowExposed(&run.form));
        QTest::qWait(50);
        run.key(Qt::Key_Escape);
        run.press(QPoint(10, 10), Qt::RightButton);
        // Read before the disk is released; afterwards the flag would be true in every run.
        const bool answeredMeanwhile = diskAnswered;
        triedWaysOut.set_value();
        // Joined ahead of the comparisons below, since a failed one returns from the test, and
        // destroying a std::thread that is still joinable ends the program.
        disk.join();
        // One halt for Escape and one for the right button in the corner, both while the reader
        // was still blocked.
        QCOMPARE(run.halts, 2);
        QVERIFY2(!answeredMeanwhile, "Escape and the corner waited for the pictures");
        QVERIFY(!run.panel()->isVisible());
        // A slow read only delays the board.
        QVERIFY(run.waitForBoard());
        QVERIFY(run.errors.isEmpty());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("halts");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 1;
        QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << 1;
        QTest::newRow("Ctrl+Alt+Escape") << int(Qt::Key_Escape) << int(Qt::ControlModifier | Qt::AltModifier) << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 0;
        QTest::newRow("a letter") << int(Qt::Key_Q) << int(Qt::NoModifier) << 0;
        // Alt+F4 as a key does nothing; a close that comes from the window manager is another
        // route and does halt.
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier) << 0;
        // Return has no effect here because the button does not have the focus.
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, halts);
        // Each key is tried twice, on a form whose board is not yet there and on one with the
        // board up, and must give the same answer.
        Session beforeBoard;
        beforeBoard.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(beforeBoard.halts, halts);
        QVERIFY(!beforeBoard.panel()->isVisible());

        Session onBoard;
        QVERIFY(onBoard.waitForBoard());
        onBoard.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(onBoard.halts, halts);
        QVERIFY(recordFiles().isEmpty());
    }

    void hiddenCorner_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("halts");
        // (0,0) itself would stand for "the window's middle" to the test library.
        QTest::newRow("left") << int(Qt::LeftButton) << QPoint(0, 1) << 1;
        // The corner includes its last pixels: (64, 56) still halts, while x = 65 or y = 57 is
        // outside. Left, right and middle buttons count, side buttons do not.
        QTest::newRow("right") << int(Qt::RightButton) << QPoint(64, 56) << 1;
        QTest::newRow("middle") << int(Qt::MiddleButton) << QPoint(30, 20) << 1;
        QTest::newRow("side button") << int(Qt::BackButton) << QPoint(30, 20) << 0;
        QTest::newRow("just outside") << int(Qt::LeftButton) << QPoint(65, 20) << 0;
        QTest::newRow("just below") << int(Qt::LeftButton) << QPoint(10, 57) << 0;
    }
    void hiddenCorner()
    {
        QFETCH(int, button);
        QFETCH(QPoint, at);
        QFETCH(int, halts);
        Session run;
        QVERIFY(run.waitForBoard());
        run.press(at, Qt::MouseButton(button));
        QCOMPARE(run.halts, halts);
        QVERIFY(recordFiles().isEmpty());
    }

    void aCloseFromOutsideHalts()
    {
        // The window manager's close, or the session's end, leaves without a record.
        Session run;
        QVERIFY(run.waitForBoard());
        run.form.close();
        QCOMPARE(run.halts, 1);
        QVERIFY(recordFiles().isEmpty());
    }

    void keysInAnotherWindowAreItsOwn()
    {
        // The error box is a window of its own: Return and Escape close it, and the
        // task goes on behind it.
        Session run;
        QVERIFY(run.waitForBoard());
        for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Escape }) {
            // The box is a child of the form but lives on the stack; it goes at the end of each
            // round, before the form, so the form does not delete it again.
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("a failure"),
                            QMessageBox::Ok, &run.form);
            // Shown with show() and not exec(), which would block here before a key could be sent.
            box.show();
            QVERIFY(QTest::qWaitForWindowActive(&box));
            QTest::keyClick(&box, key);
            QVERIFY2(!box.isVisible(), "the box did not get the key");
            QCOMPARE(run.halts, 0);
        }
        run.key(Qt::Key_Escape);
        QCOMPARE(run.halts, 1);
    }

    void elevenSelectionsEnableTheButton()
    {
        putAllPictures(Qt::darkGray);
        Session run;
        QVERIFY(run.waitForBoard());
        run.pressFrames({ 1 });
        QCOMPARE(run.count()->text(), QStringLiteral("1"));
        QCOMPARE(run.countColour(), red);
        // Ten more make eleven, the one count at which the button takes presses; twelve turns it
        // off again.
        run.pressFrames({ 2, 3, 4, 5, 6, 7, 11, 12, 13, 21 });
        QCOMPARE(run.count()->text(), QStringLiteral("11"));
        QCOMPARE(run.countColour(), green);
        QVERIFY(run.button()->isEnabled());

        run.pressFrames({ 30 });
        QCOMPARE(run.count()->text(), QStringLiteral("12"));
        QCOMPARE(run.countColour(), red);
        QVERIFY(!run.button()->isEnabled());

        // Pressing a selected frame takes it out, which brings twelve back to eleven.
        run.pressFrames({ 4 });
        QCOMPARE(run.count()->text(), QStringLiteral("11"));
        QVERIFY(run.button()->isEnabled());
        QCOMPARE(run.frame(4)->penColor(), silver);
        QCOMPARE(run.frame(30)->penColor(), green);
        QCOMPARE(run.state().board.selectedCount(), 11);
    }

    void everyBoardButtonToggles_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << true;
        QTest::newRow("middle") << int(Qt::MiddleButton) << true;
        QTest::newRow("back") << int(Qt::BackButton) << false;
        QTest::newRow("forward") << int(Qt::ForwardButton) << false;
    }
    void everyBoardButtonToggles()
    {
        QFETCH(int, button);
        QFETCH(bool, toggles);
        putAllPictures(Qt::darkGray);
        Session run;
        QVERIFY(run.waitForBoard());
        // On the frame's outline, and over the middle of its picture.
        run.press(run.frame(8)->mapTo(&run.form, QPoint(1, 1)), Qt::MouseButton(button));
        // The tile lies below its frame, so a press over the picture has to reach the frame as
        // well.
        run.press(TileCellMiddle(9), Qt::MouseButton(button));
        QCOMPARE(run.frame(8)->penColor(), toggles ? green : silver);
        QCOMPARE(run.frame(9)->penColor(), toggles ? green : silver);
        QCOMPARE(run.state().board.selectedCount(), toggles ? 2 : 0);
    }

    void doubleClickTogglesTwice()
    {
        putAllPictures(Qt::darkGray);
        Session run;
        QVERIFY(run.waitForBoard());
        // With one tile selected beforehand, the expected count is 1; if the second press of the
        // double click were lost, it would be 2.
        run.pressFrames({ 1 });
        // Qt hands a widget the second press as a double-click event and not as an ordinary press,
        // so the form has to treat both alike.
        QTest::mouseDClick(run.form.windowHandle(), Qt::LeftButton, {}, TileCellMiddle(15));
        QCOMPARE(run.frame(15)->penColor(), silver);
        QCOMPARE(run.state().board.selectedCount(), 1);
        QCOMPARE(run.count()->text(), QStringLiteral("1"));
    }

    void overlappingFramesGoToTheLastCreated()
    {
        putPicture(1, Encoded(Solid(130, 100, Qt::red), "PNG"));  // reaches into column 2
        Session run;
        QVERIFY(run.waitForBoard());
        // Frame 1 is 138 pixels wide and covers x from 16 to 153, while frame 6 starts at 126. The
        // press at 16 + 125 = 141 lies in both, and the later frame takes it.
        run.press(run.frame(1)->mapTo(&run.form, QPoint(125, 50)));
        QCOMPARE(run.frame(6)->penColor(), green);
        QCOMPARE(run.frame(1)->penColor(), silver);
    }

    void confirmWritesTheRecordAndHalts()
    {
        putAllPictures(Qt::darkGray);
        Session run({ "tangram-task", "file=P01" });
        QVERIFY(run.waitForBoard());
        // Seven, three and one: tiles 1 to 7 fall in the first group, 11 to 13 in the second and
        // 21 in the third, so each count in the record is different.
        run.pressFrames({ 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 21 });
        QTest::mouseClick(run.button(), Qt::LeftButton);
        QCOMPARE(run.halts, 1);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
        QCOMPARE(recordFiles(), QStringList { QStringLiteral("P01_001.txt") });
        QFile file(QStringLiteral("P01_001.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.endsWith("trudne        :\t1\r\n"));
        const QList<QByteArray> lines = bytes.split('\n');
        // The text after the last line end is an empty nineteenth piece. Splitting at the newline
        // leaves a carriage return on every line, which the comparisons below include.
        QCOMPARE(lines.size(), 19);  // eighteen lines, each ended
        QCOMPARE(lines[2], QByteArray("file          :\tP01\r"));
        QCOMPARE(lines[6], QByteArray("screen_no     :\t0\r"));
        QCOMPARE(lines[7], QByteArray("screen_x      :\t1920\r"));
        QCOMPARE(lines[8], QByteArray("screen_y      :\t1080\r"));
        QCOMPARE(lines[15], QByteArray("latwe         :\t7\r"));
        QCOMPARE(lines[16], QByteArray("srednie       :\t3\r"));
        const TaskState& state = run.state();
        const LocalDateTime& t = state.StartTime;
        QCOMPARE(lines[0], QStringLiteral("date          :\t%1.%2.%3\r")
                               .arg(t.year, 4, 10, QLatin1Char('0'))
                               .arg(t.month, 2, 10, QLatin1Char('0'))
                               .arg(t.day, 2, 10, QLatin1Char('0'))
                               .toLatin1());
        // The length of the run varies, so only its shape is checked: at most six spaces of
        // padding and then digits.
        QVERIFY(QRegularExpression(QStringLiteral("^duration      :\t {0,6}\\d+\r$")).match(QString::fromLatin1(lines[14])).hasMatch());
        QCOMPARE(state.ResultLines.size(), std::size_t(18));
    }

    void enterOnTheFocusedButtonConfirms_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void enterOnTheFocusedButtonConfirms()
    {
        QFETCH(int, key);
        putAllPictures(Qt::darkGray);
        Session run({ "tangram-task", "file=K" });
        QVERIFY(run.waitForBoard());
        // A widget in a window that is not active does not report the focus, so the focus checks
        // below need this wait.
        QVERIFY(QTest::qWaitForWindowActive(&run.form));
        run.key(Qt::Key_Tab);
        QVERIFY(!run.button()->hasFocus());  // disabled, so nothing to move to
        run.pressFrames({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
        run.key(Qt::Key_Space);
        QCOMPARE(run.halts, 0);
        run.key(Qt::Key_Tab);
        QVERIFY(run.button()->hasFocus());
        // A Qt push button is pressed by Space by itself, so this shows that the form takes the
        // key away before the button sees it.
        run.key(Qt::Key_Space);
        QCOMPARE(run.halts, 0);
        QVERIFY(recordFiles().isEmpty());
        run.key(Qt::Key(key));
        QCOMPARE(run.halts, 1);
        QCOMPARE(recordFiles(), QStringList { QStringLiteral("K_001.txt") });
    }

    // The table of presses and keys every front end answers alike, played with the
    // toolkit's own presses and keys on the real form.
    void pressesAndKeysEndAsOnEveryFrontEnd_data()
    {
        QTest::addColumn<int>("row");
        // Rows are passed on as indices and looked up in a fresh list by the test, so InputCases()
        // must give the same order on each call.
        const std::vector<InputCase> cases = InputCases();
        for (std::size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name.c_str()) << int(i);
    }
    void pressesAndKeysEndAsOnEveryFrontEnd()
    {
        QFETCH(int, row);
        const InputCase c = InputCases()[std::size_t(row)];
        putAllPictures(Qt::darkGray);
        Session run({ "tangram-task", "file=K" });
        QVERIFY(run.waitForBoard());
        QVERIFY(QTest::qWaitForWindowActive(&run.form));
        struct NamedKey {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        };
        const NamedKey keys[] = { { "Escape", Qt::Key_Escape, {} }, { "Tab", Qt::Key_Tab, {} },
                                  { "Enter", Qt::Key_Return, {} }, { "KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier },
                                  { "Space", Qt::Key_Space, {} }, { "Letter", Qt::Key_A, {} } };
        for (const InputStep& step : c.steps) {
            // A real run would have ended at the halt, so the remaining steps are not played; here
            // the form lives on and would react to them.
            if (run.halts)
                break;
            if (step.kind == InputStep::Kind::Key) {
                for (const NamedKey& named : keys) {
                    if (step.name == named.name)
                        run.key(named.key, named.modifiers);
                }
            } else if (step.kind == InputStep::Kind::Corner) {
                run.press(QPoint(10, 10));
            } else if (step.name == "double") {
                QTest::mouseDClick(run.form.windowHandle(), Qt::LeftButton, {}, TileCellMiddle(step.picture));
            } else {
                // A press with any other name is a left one.
                const Qt::MouseButton button = step.name == "right" ? Qt::RightButton
                    : step.name == "middle"                         ? Qt::MiddleButton
                                                                    : Qt::LeftButton;
                run.press(TileCellMiddle(step.picture), button);
            }
        }
        // The array has 31 places so that tile numbers 1 to 30 can be used as indices directly.
        const std::array<bool, 31> selected = c.selected();
        if (c.outcome != "save") {
            for (int n = 1; n <= kTileCount; ++n)
                QCOMPARE(run.frame(n)->penColor(), QColor(selected[n] ? QColor(0, 128, 0) : QColor(192, 192, 192)));
        }
        // Anything but "stay" ends in exactly one halt; only "save" leaves a record.
        QCOMPARE(run.halts, c.outcome == "stay" ? 0 : 1);
        QCOMPARE(recordFiles(), c.outcome == "save" ? QStringList { QStringLiteral("K_001.txt") } : QStringList {});
        if (c.outcome != "save")
            return;
        QFile saved(QStringLiteral("K_001.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const ParsedRecord record = ParseResultRecord(saved.readAll().toStdString());
        QVERIFY2(record.ok(), record.reason.c_str());
        // The extra parentheses keep the commas inside the braces from being read as further
        // arguments of the macro.
        QCOMPARE((std::array<int, 3> { record.value.latwe, record.value.srednie, record.value.trudne }), c.groups());
    }

    void unsaveableNamesAreToldAtStartUp_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("says");  // empty: no box
        // The limit is on the whole file name: 300 letters and the eight characters of "_001.txt"
        // make 308 bytes.
        QTest::newRow("300 characters") << QString(300, 'a') << QStringLiteral("308 bytes long");
        QTest::newRow("a character Windows forbids") << QStringLiteral("P01?") << QStringLiteral("the character ?");
        QTest::newRow("an ordinary name") << QStringLiteral("P01") << QString();
    }
    void unsaveableNamesAreToldAtStartUp()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, says);
        putAllPictures(Qt::darkGray);
        // The box comes from inside the form's making, before a test could put a recorder in.
        QStringList shown;
        bool boardBehindTheBox = false;
        // The box blocks the constructor in an event loop of its own. The timer fires inside that
        // loop, notes the text and closes the box; without it the test would hang.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown << box->text();
            // A form that already has tile 1 while the box is up would mean the board was built
            // before the warning was answered.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TForm1*>(widget); form && form->tile(1))
                    boardBehindTheBox = true;
            box->accept();
        });
        watcher.start(10);
        Session run({ "tangram-task", "file=" + prefix.toStdString() });
        watcher.stop();
        if (says.isEmpty()) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().contains(says), qPrintable(shown.first()));
            // Left(60) takes the whole of a short name, while for a long one the message has to
            // quote at least its first 60 characters.
            QVERIFY2(shown.first().contains("file=" + prefix.left(60)), qPrintable(shown.first()));
            QVERIFY(!boardBehindTheBox);
        }
        // The task goes on as ever.
        QVERIFY(run.waitForBoard());
        // The warning changes nothing: the prefix is kept exactly as given.
        QCOMPARE(run.state().OutputPrefix, prefix.toStdString());
        run.key(Qt::Key_Escape);
        QCOMPARE(run.halts, 1);
    }

    void aFailedSaveKeepsTheBoardForAnotherTry()
    {
        putAllPictures(Qt::darkGray);
        Session run({ "tangram-task", "file=nodir/P01" });
        QVERIFY(run.waitForBoard());
        run.pressFrames({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
        QTest::mouseClick(run.button(), Qt::LeftButton);
        QCOMPARE(run.halts, 0);
        QCOMPARE(run.errors.size(), 1);
        QVERIFY2(run.errors.first().contains(QStringLiteral("nodir/P01_001.txt")), qPrintable(run.errors.first()));
        QVERIFY2(run.errors.first().contains(QStringLiteral("No such file or directory")), qPrintable(run.errors.first()));
        // A failed save does not create the missing folder.
        QVERIFY(!QDir(QStringLiteral("nodir")).exists());
        QVERIFY(run.panel()->isVisible());
        QVERIFY(run.button()->isEnabled());

        QVERIFY(QDir().mkdir(QStringLiteral("nodir")));
        // The same selection is saved by a second press, with the number still 001, as the failed
        // try used none up.
        QTest::mouseClick(run.button(), Qt::LeftButton);
        QCOMPARE(run.halts, 1);
        QFile file(QStringLiteral("nodir/P01_001.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Tile 10 closes the easy group; 11 opens the middle one.
        QVERIFY2(file.readAll().endsWith("latwe         :\t10\r\nsrednie       :\t1\r\ntrudne        :\t0\r\n"),
                 "the group counts are not 10, 1 and 0");
    }
};

int main(int argc, char* argv[])
{
    // Has to be set before the application object is made, because Qt reads it then. Without
    // scaling one layout unit is one screen pixel, on which the geometry checks rely.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    // A fixed style keeps the controls from taking on the look of the desktop the tests run on.
    QApplication::setStyle(QStringLiteral("Fusion"));
    FormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form_test.moc"
