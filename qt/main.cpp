#include "Unit1.h"
#include "termination.h"

#include <QApplication>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The toolkit aborts with a core dump and advice to reinstall when it finds no X
// server; one line that says what to do is better.
bool DisplayReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = platform.isEmpty() ? qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : platform.startsWith("xcb");
    if (!x11)
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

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
        std::fprintf(stderr, "tangram-task: no display (DISPLAY is %s): start it from a desktop session\n",
                     qEnvironmentVariableIsEmpty("DISPLAY") ? "not set" : "not reachable");
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TForm1 form(arguments);
    form.show();
    // Registered last, so it runs before anything the toolkit tears down at exit.
    std::atexit(LeaveAsClosedFromOutside);
    application.exec();
    std::fflush(nullptr);
    std::_Exit(0);
}
