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
    application.exec();
    std::fflush(nullptr);
    std::_Exit(0);
}
