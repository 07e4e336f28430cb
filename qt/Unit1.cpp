#include "Unit1.h"

#include "fixed_controls.h"
#include "form_input.h"
#include "screen_facts.h"
#include "timage.h"
#include "tshape.h"
#include "task_clock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLoggingCategory>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <system_error>

// Moments of the board's making on the task clock, for timing measurements; silent
// unless switched on with QT_LOGGING_RULES="tangram.board.timing.debug=true".
Q_LOGGING_CATEGORY(lcBoardTiming, "tangram.board.timing", QtWarningMsg)

namespace {

void QuitAtOnce()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

// Shows the decoded pixels in place; the stimuli outlive the tiles.
QImage ImageOf(const Picture& picture)
{
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.get()), picture.width, picture.height,
                  picture.width * 4, QImage::Format_RGB32);
}

// The task's key a key press is; Shift+Tab arrives as Backtab.
FormKey KeyOf(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Escape:
        return FormKey::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return FormKey::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return FormKey::Enter;
    case Qt::Key_Space:
        return FormKey::Space;
    default:
        return FormKey::Other;
    }
}

QString Local(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

} // namespace

TForm1::TForm1(const std::vector<std::string>& arguments, QWidget* parent, StimuliReader readStimuli,
               bool savesRecords)
    : QWidget(parent)
    , ui(MakeFixedControls(this))
    , m_halt(QuitAtOnce)
    , m_errorBox([this](const QString& message) { QMessageBox::critical(this, QStringLiteral("Error"), message); })
{
    connect(ui.bt_dalej, &QPushButton::clicked, this, &TForm1::bt_dalejClick);
    Timer1.setInterval(kTimer1IntervalMs);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    if (!savesRecords)
        m_flow.KeepPrefix({});
    FormCreate(arguments, std::move(readStimuli));
}

TForm1::~TForm1()
{
    // The reader posts back to this form when done.
    if (m_stimuliReading.valid())
        m_stimuliReading.wait();
}

void TForm1::FormCreate(const std::vector<std::string>& arguments, StimuliReader readStimuli)
{
    // The pictures are read beside start-up and the window's first drawing.
    try {
        m_stimuliReading = std::async(std::launch::async, [this, readStimuli] {
            Stimuli stimuli = readStimuli();
            QMetaObject::invokeMethod(this, &TForm1::StimuliRead, Qt::QueuedConnection);
            return stimuli;
        });
    } catch (const std::system_error&) {
        // No thread to be had (a machine at its limit): read them once the event loop
        // runs, with Escape waiting until then.
        m_stimuliReading = std::async(std::launch::deferred, readStimuli);
        QMetaObject::invokeMethod(this, &TForm1::StimuliRead, Qt::QueuedConnection);
    }

    // Keys reach the form before any control does.
    qApp->installEventFilter(this);
    setWindowFlag(Qt::FramelessWindowHint);
    // Without a window manager a full-screen request alone leaves the designed size.
    if (QScreen* screen = OpeningScreen())
        setGeometry(screen->geometry());
    setWindowState(Qt::WindowFullScreen);

    m_flow.Start(arguments);
    qCDebug(lcBoardTiming, "start %lld", static_cast<long long>(m_flow.state().StartCounter));
}

QScreen* TForm1::monitor() const
{
    if (const QWindow* window = windowHandle())
        return window->screen();
    return screen();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!key && !press)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (press)
        return FormMouseDown(widget, *static_cast<QMouseEvent*>(event));
    if (type == QEvent::KeyPress)
        FormKeyDown(*static_cast<QKeyEvent*>(event));
    // No key reaches a control, releases neither: the button would act on Space.
    return true;
}

bool TForm1::FormMouseDown(const QWidget* widget, const QMouseEvent& event)
{
    // The button takes its own presses; one it refuses, disabled, comes back here
    // from the panel under it.
    if (widget == ui.bt_dalej)
        return false;
    // The side buttons are no presses; a double click's second press is one.
    const Qt::MouseButton button = event.button();
    if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)
        return false;
    const QPoint at = mapFromGlobal(event.globalPosition()).toPoint();
    RecordMouseDown(m_flow.PressAt({ at.x(), at.y() }));
    return true;
}

void TForm1::FormKeyDown(const QKeyEvent& event)
{
    QPushButton* button = ui.bt_dalej;
    const bool enabled = button->isVisible() && button->isEnabled();
    switch (m_flow.KeyDown(KeyOf(event), QApplication::focusWidget() == button, enabled)) {
    case KeyAction::FocusButton:
        button->setFocus(Qt::TabFocusReason);
        break;
    case KeyAction::PressButton:
        button->click();
        break;
    case KeyAction::Halt:
    case KeyAction::Swallow:
        break;
    }
}

void TForm1::paintEvent(QPaintEvent* event)
{
    // Painted rather than set as palette, which the board would inherit.
    QPainter(this).fillRect(event->rect(), Qt::black);
    if (!m_painted) {
        m_painted = true;
        QMetaObject::invokeMethod(this, &TForm1::PrepareBoard, Qt::QueuedConnection);
    }
}

void TForm1::PrepareBoard()
{
    // The fonts' first use takes about ten milliseconds; done now it overlaps the display
    // drawing the black window, and the tick only places the board.
    qCDebug(lcBoardTiming, "prepare %lld", static_cast<long long>(TaskCounter()));
    for (const QLabel* label : ui.pn_main->findChildren<QLabel*>())
        QFontMetrics(label->font()).horizontalAdvance(label->text());
    QFontMetrics(ui.bt_dalej->font()).horizontalAdvance(ui.bt_dalej->text());
    m_flow.WindowDrawn();
}

void TForm1::StimuliRead()
{
    // The reading ran beside the event loop, so Escape and the corner worked meanwhile.
    m_flow.PicturesRead(m_stimuliReading.get());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A close from outside (window manager, session end) leaves without a record.
    event->accept();
    m_flow.Leave();
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    qCDebug(lcBoardTiming, "tick %lld", static_cast<long long>(TaskCounter()));
    // A picture that stops the build leaves the tiles before it made but never shown.
    const bool whole = m_flow.BuildBoard();
    QFrame* panel = ui.pn_main;

    const Board& board = m_flow.board();
    for (const BoardItem& placed : board.items()) {
        const int n = placed.n;
        const Rect bounds = placed.bounds;
        if (placed.kind == ItemKind::Tile) {
            auto* tile = new TImage(panel);
            tile->move(bounds.left, bounds.top);
            tile->setObjectName(QString::fromStdString(TileName(n)));
            if (const Picture& picture = m_flow.stimuli()[n].value; picture.pixels)
                tile->setPicture(ImageOf(picture));
            tile->show();
            m_tiles[n] = tile;
        } else {
            auto* frame = new TShape(panel);
            frame->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
            frame->setObjectName(QString::fromStdString(FrameName(n)));
            frame->setPenWidth(kFramePenWidth);
            frame->setPenColor(ToQColor(board.outline(n)));
            frame->show();
            m_frames[n] = frame;
        }
    }
    if (!whole)
        return;
    // The size alone: the refresh rate, a question to the display server, is no part
    // of placing the board.
    const QSize monitor = ScreenSize(this->monitor(), size());
    m_flow.ShowBoard(monitor.width(), monitor.height());
    panel->move(m_flow.panelOrigin().x, m_flow.panelOrigin().y);
    ui.bt_dalej->raise();
    panel->show();
    qCDebug(lcBoardTiming, "built %lld", static_cast<long long>(TaskCounter()));
}

void TForm1::RecordMouseDown(const PressAnswer& answer)
{
    if (answer.result != PressResult::Pressed)
        return;
    if (answer.toggled)
        m_frames[answer.picture]->setPenColor(ToQColor(answer.outline));
    ui.lb_sel->setText(QString::fromStdString(answer.countText));
    SetCountColour(ui.lb_sel, answer.countColour);
    ui.bt_dalej->setEnabled(answer.confirmable);
}

void TForm1::bt_dalejClick()
{
    m_flow.Confirm();
}

MonitorFacts TForm1::Monitor()
{
    return FactsOfScreen(monitor(), size());
}

void TForm1::ShowError(const std::string& message)
{
    m_errorBox(Local(message));
}

void TForm1::ArmTimer()
{
    Timer1.start();
}

void TForm1::Halt()
{
    if (const std::int64_t stop = m_flow.state().StopCounter)
        qCDebug(lcBoardTiming, "stop %lld", static_cast<long long>(stop));
    m_halt();
}
