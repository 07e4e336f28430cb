#include "Unit1.h"
#include "termination.h"

#include <QApplication>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The toolkit aborts with a core dump and advice to reinstall when it finds no X
// server; one line that says what to do is better.
bool DisplayReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = platform.isEmpty() ? qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : platform.startsWith("xcb");
    if (!x11)
        return true;
    // A server busy with many clients starting at once can refuse one for a moment.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return true;
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void SayNoDisplay()
{
    std::fprintf(stderr, "tangram-task: no display (DISPLAY is %s): start it from a desktop session\n",
                 qEnvironmentVariableIsEmpty("DISPLAY") ? "not set" : "not reachable");
}

std::atomic<bool> g_sessionShown { false };

// The toolkit ends the process with exit(1) when its X connection breaks: the X server
// ending at log-out, or the window's client killed from outside. That is a close from
// outside, which leaves no record and exit code 0. The program's own ways out end with
// _Exit, which never comes here.
void LeaveAsClosedFromOutside()
{
    SavingLock().lock();
    std::fflush(nullptr);
    std::_Exit(0);
}

// What the toolkit cannot go on from it ends with abort() and a core dump: above all
// an X connection it could not make after ours was made, or one that broke. Before
// the window shows that is no display, said and exit 1; after, a close from outside.
void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    if (g_sessionShown)
        LeaveAsClosedFromOutside();
    SayNoDisplay();
    std::fprintf(stderr, "tangram-task: %s\n", qPrintable(message.section(QLatin1Char('\n'), 0, 0)));
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    // First of all, before any thread starts: every thread inherits the blocked requests.
    ExitQuietlyOnTerminationRequests();
    // Taken before the toolkit removes the options it knows, so positions stay as given.
    const std::vector<std::string> arguments(argv, argv + argc);
    // Pictures, frames and fixed controls are all placed in device pixels; any
    // scaling would pull them apart.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    if (!DisplayReachable()) {
        SayNoDisplay();
        return 1;
    }
    qInstallMessageHandler(OnToolkitMessage);
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TForm1 form(arguments);
    form.show();
    // Registered last, so it runs before anything the toolkit tears down at exit.
    std::atexit(LeaveAsClosedFromOutside);
    g_sessionShown = true;
    application.exec();
    std::fflush(nullptr);
    std::_Exit(0);
}
