#include "Unit1.h"
#include "termination.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    TForm1 form(arguments);
    form.show();
    application.exec();
    std::fflush(nullptr);
    std::_Exit(0);
}
