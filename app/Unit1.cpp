/*
 * Runs a full-screen board of thirty picture tiles in frames and saves a record of which frames
 * were picked and how long it took. Start-up begins reading the pictures on another thread; the
 * first paint queues PrepareBoard, which starts the timer and waits for that thread, and the
 * timer's single tick builds the board. Frame presses then toggle selections until the count
 * allows confirming, which writes the record and halts. A frame's pen colour is the sole store of
 * whether it is selected, so toggling and the final count must use the same colours.
 */
#include "Unit1.h"
#include "ui_Unit1.h"

#include "general.h"
#include "picture_file.h"
#include "picture_tile.h"
#include "result_record.h"
#include "shape.h"
#include "start_rules.h"
#include "task_clock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

// Moments of the board's making on the task clock, for timing measurements; silent
// unless switched on with QT_LOGGING_RULES="tangram.board.timing.debug=true".
Q_LOGGING_CATEGORY(lcBoardTiming, "tangram.board.timing", QtWarningMsg)

namespace {

// Silver marks an unselected frame and green a selected one. Both are compared for equality later,
// so a frame must be given exactly these constants.
const QColor silver(192, 192, 192);
const QColor green(0, 128, 0);
const QColor red(255, 0, 0);

LocalDateTime Now()
{
    // One reading serves both halves: separate date and time calls around midnight could pair the
    // old day with the new day's time.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return { date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec() };
}

void QuitAtOnce()
{
    // _Exit runs no destructors or atexit handlers and need not flush the C streams, so they are
    // flushed first.
    std::fflush(nullptr);
    std::_Exit(0);
}

QString StimulusPath(int n)
{
    return QStringLiteral("tangram/tangram%1.png").arg(QString::fromStdString(PadZeros(n, 2)));
}

// Runs on the worker thread started in FormCreate, so it touches no widget and no member; the
// result travels back through the future.
Stimuli ReadStimuli()
{
    Stimuli stimuli;
    for (int n = 1; n <= TileCount; ++n) {
        const QString path = StimulusPath(n);
        StimulusFile& stimulus = stimuli[n];
        // A missing file is no error: the entry stays without a picture and the board shows an
        // empty tile there.
        stimulus.present = QFileInfo(path).isFile();
        if (!stimulus.present)
            continue;
        stimulus.picture = LoadPictureFile(path);
        if (!stimulus.picture.error.isEmpty())
            break;  // the build stops at this tile
    }
    return stimuli;
}

QString Local(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

} // namespace

// FormCreate comes last because it needs the widgets and connections made here. The error box is
// modal, so a call to m_errorBox returns once the message is dismissed.
TForm1::TForm1(const std::vector<std::string>& arguments, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , m_halt(QuitAtOnce)
    , m_errorBox([this](const QString& message) { QMessageBox::critical(this, QStringLiteral("Error"), message); })
{
    ui->setupUi(this);
    // Designer fonts are in points; the board's text is laid out in pixels, a size
    // that its labels and button take from the panel.
    QFont boardFont = ui->pn_main->font();
    boardFont.setPixelSize(23);
    ui->pn_main->setFont(boardFont);
    connect(ui->Shape4, &TShape::pressed, this, &TForm1::Shape4MouseDown);
    connect(ui->bt_dalej, &QPushButton::clicked, this, &TForm1::bt_dalejClick);
    Timer1.setInterval(5);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    FormCreate(arguments);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(const std::vector<std::string>& arguments)
{
    // The pictures are read beside start-up and the window's first drawing.
    m_stimuliReading = std::async(std::launch::async, ReadStimuli);
    m_identity = CaptureMachineIdentity();
    m_state.CounterFrequency = TaskCounterFrequency();

    // Keys reach the form before any control does.
    qApp->installEventFilter(this);
    setWindowFlag(Qt::FramelessWindowHint);
    // Without a window manager a full-screen request alone leaves the designed size.
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());
    setWindowState(Qt::WindowFullScreen);

    m_state.OutputPrefix = OutputPrefixFromArguments(arguments, ClockPrefix(Now()));
    m_state.ResultLines.clear();
    m_state.SelectedCount = 0;
    // The timer is armed once the window is first drawn: see PrepareBoard.
    m_state.StartCounter = TaskCounter();
    // Read right after the counter, so the record's start time and the duration's zero mean the
    // same moment. The duration therefore includes the first drawing and the building of the
    // board.
    m_state.StartTime = Now();
}

QScreen* TForm1::monitor() const
{
    // The native window exists only once the widget has been created on screen; before that the
    // widget's own screen answers.
    if (const QWindow* window = windowHandle())
        return window->screen();
    return screen();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key event reaches the QWindow before the focused widget. The window is no QWidget, so the
    // event passes here and is handled once, at the widget. Keys for an error box pass as well,
    // since that is a window of its own.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    // Releases are swallowed too: the button would otherwise act on Space's release.
    return type == QEvent::KeyRelease || FormKeyDown(static_cast<QKeyEvent*>(event));
}

// True swallows the key, false lets the focused control have it. Tab must pass so that focus can
// move; Space is swallowed, so it cannot press the button.
bool TForm1::FormKeyDown(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        m_halt();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter confirms only while the enabled button has the focus; click() then takes the same
        // path as the mouse.
        if (QApplication::focusWidget() == ui->bt_dalej && ui->bt_dalej->isEnabled())
            ui->bt_dalej->click();
        return true;
    default:
        return true;
    }
}

void TForm1::paintEvent(QPaintEvent* event)
{
    // Painted rather than set as palette, which the board would inherit.
    QPainter(this).fillRect(event->rect(), Qt::black);
    // Later repaints must not queue the preparation again, since it takes the future's result.
    // Queuing lets this paint finish first.
    if (!m_painted) {
        m_painted = true;
        QMetaObject::invokeMethod(this, &TForm1::PrepareBoard, Qt::QueuedConnection);
    }
}

void TForm1::PrepareBoard()
{
    // The fonts' first use takes about ten milliseconds; done now it overlaps the display
    // drawing the black window, and the tick only places the board. The timer starts
    // first so that it is due as soon as this returns.
    qCDebug(lcBoardTiming, "prepare %lld", static_cast<long long>(TaskCounter()));
    Timer1.start();
    // Blocks until the reader is done. A future gives its result once; a second get() would be an
    // error.
    m_stimuli = m_stimuliReading.get();
    // The measured widths are thrown away; the calls matter for loading each font.
    for (const QLabel* label : ui->pn_main->findChildren<QLabel*>())
        QFontMetrics(label->font()).horizontalAdvance(label->text());
    QFontMetrics(ui->bt_dalej->font()).horizontalAdvance(ui->bt_dalej->text());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A close from outside (window manager, session end) leaves without a record.
    event->accept();
    m_halt();
}

void TForm1::Shape4MouseDown()
{
    m_halt();
}

void TForm1::Timer1Timer()
{
    // Stopped before anything else because a QTimer repeats: the error box below runs its own
    // event loop, where another tick would start a second board.
    Timer1.stop();
    qCDebug(lcBoardTiming, "tick %lld", static_cast<long long>(TaskCounter()));
    QFrame* panel = ui->pn_main;
    const QScreen* screen = monitor();
    const QSize monitorSize = screen ? screen->geometry().size() : size();
    panel->move(monitorSize.width() / 2 - panel->width() / 2, monitorSize.height() / 2 - panel->height() / 2);

    for (int c = 1; c <= 6; ++c) {
        // Each pair of columns forms a group, 30 pixels further apart: columns 1 and 2 get 0, 3
        // and 4 get 30, 5 and 6 get 60.
        const int groupGap = (c - 1) / 2 * 30;
        for (int r = 1; r <= 5; ++r) {
            // Numbers run down the columns, so column 3, row 1 is tile 11, placed at x = 20 + 220
            // + 30 = 270, y = 70. Each group thus holds ten consecutive numbers, which
            // bt_dalejClick relies on.
            const int n = (c - 1) * 5 + r;
            auto* tile = new TImage(panel);
            tile->move(20 + (c - 1) * 110 + groupGap, 70 + (r - 1) * 110);
            tile->setObjectName(QStringLiteral("picture_") + QString::fromStdString(PadZeros(n, 3)));
            tile->show();
            connect(tile, &TImage::pressed, this, [this, tile] { RecordMouseDown(tile); });
            m_state.Tiles[n] = tile;

            const StimulusFile& stimulus = m_stimuli[n];
            if (stimulus.present) {
                if (!stimulus.picture.error.isEmpty()) {
                    // The build ends here, before the panel is shown. ReadStimuli stopped at this
                    // same tile, so the entries after it were never filled.
                    m_errorBox(QStringLiteral("Cannot show the picture %1: %2.").arg(StimulusPath(n), stimulus.picture.error));
                    return;
                }
                tile->setPicture(stimulus.picture.image);
            }

            auto* frame = new TShape(panel);
            // Taken after the picture is set, so that it follows the tile's final size. Four
            // pixels go on each side: a 100 by 100 tile at (20, 70) gets a 108 by 108 frame at
            // (16, 66).
            QRect bounds = tile->geometry().adjusted(-4, -4, 4, 4);
            // A missing picture leaves an empty tile; its frame still marks a 100 by 100 cell.
            if (bounds.width() < 20)
                bounds.setWidth(108);
            if (bounds.height() < 20)
                bounds.setHeight(108);
            frame->setGeometry(bounds);
            // RecordMouseDown tells frames from pictures by this prefix.
            frame->setObjectName(QStringLiteral("shape_") + QString::fromStdString(PadZeros(n, 3)));
            frame->setPenWidth(4);
            frame->setPenColor(silver);
            frame->show();
            connect(frame, &TShape::pressed, this, [this, frame] { RecordMouseDown(frame); });
            m_state.Frames[n] = frame;
        }
    }
    // Tiles and frames were created after the button and so lie above it; large pictures would
    // cover it.
    ui->bt_dalej->raise();
    panel->show();
    qCDebug(lcBoardTiming, "built %lld", static_cast<long long>(TaskCounter()));
}

// Handles presses on pictures and frames alike, but only a frame toggles; a picture press merely
// refreshes the count and button.
void TForm1::RecordMouseDown(QWidget* sender)
{
    // The name guards the cast: only TShape senders are connected here under this prefix.
    if (sender->objectName().startsWith(QLatin1String("shape_"))) {
        auto* frame = static_cast<TShape*>(sender);
        if (frame->penColor() == silver) {
            frame->setPenColor(green);
            ++m_state.SelectedCount;
        } else {
            frame->setPenColor(silver);
            --m_state.SelectedCount;
        }
    }
    ui->lb_sel->setText(QString::number(m_state.SelectedCount));
    // Equality, not a minimum: one selection beyond the target turns the count red and disables
    // the button again.
    const bool complete = m_state.SelectedCount == TargetSelections;
    QPalette countColour = ui->lb_sel->palette();
    // Set for all three groups, so the colour stays the same when the window loses focus or the
    // label is disabled.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        countColour.setColor(group, QPalette::WindowText, complete ? green : red);
    ui->lb_sel->setPalette(countColour);
    ui->bt_dalej->setEnabled(complete);
}

void TForm1::bt_dalejClick()
{
    // Read first, so that gathering the facts and writing the file do not lengthen the measured
    // duration.
    const std::int64_t stop = TaskCounter();
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = monitor();
    // indexOf gives -1 for a screen not in the list, which becomes screen 0.
    const int m = std::max<int>(0, int(screens.indexOf(screen)));
    const QSize monitorSize = screen ? screen->geometry().size() : size();

    RecordFacts facts;
    facts.startTime = m_state.StartTime;
    facts.outputPrefix = m_state.OutputPrefix;
    facts.screenNumber = m;
    facts.screenWidth = monitorSize.width();
    facts.screenHeight = monitorSize.height();
    facts.refreshRate = DisplayRefreshRate(std::uint32_t(m));
    facts.compname = m_identity.compname;
    facts.compmac = m_identity.compmac;
    facts.username = CurrentUserName();
    facts.durationMs = DurationMilliseconds(m_state.StartCounter, stop, m_state.CounterFrequency);
    // Indexed by group of ten: tiles 1 to 10 count as latwe, 11 to 20 as srednie, 21 to 30 as
    // trudne. Tile 10 gives 9 / 10 = 0, tile 11 gives 1.
    int* groupCounts[] = { &facts.latwe, &facts.srednie, &facts.trudne };
    for (int n = 1; n <= TileCount; ++n) {
        if (m_state.Frames[n] && m_state.Frames[n]->penColor() == green)
            ++*groupCounts[(n - 1) / 10];
    }
    m_state.ResultLines = ResultRecordLines(facts);

    const SaveOutcome saved = SaveResultRecord(m_state.OutputPrefix, RecordFileBytes(m_state.ResultLines));
    if (!saved.saved) {
        // After a failed save the board stays up with its selections, so confirming can be tried
        // again; that attempt takes a new stop reading and records a longer duration.
        m_errorBox(QStringLiteral("Cannot save the result record to %1: %2.").arg(Local(saved.fileName), Local(saved.reason)));
        return;
    }
    m_halt();
}
