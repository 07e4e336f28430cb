#include "board_picture_qt.h"
#include "console.h"
#include "fixed_controls.h"
#include "screen_facts.h"
#include "Unit1.h"
#include "study_check.h"

#include <QApplication>
#include <QFontInfo>
#include <QScreen>

#include <sstream>

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv, argv + argc);
    // As the task lays the board out: in device pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    // With no display to reach the check still runs; only the monitor goes unchecked.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", display ? "xcb;offscreen" : "offscreen");
    }
    // The toolkit's notes on a missing display or runtime folder are no findings.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            WriteLocalText(message.toLocal8Bit().toStdString() + "\n", true);
    });
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    CheckFrontEnd frontEnd;
    frontEnd.monitor = []() -> std::optional<MonitorFacts> {
        const QScreen* screen = OpeningScreen();
        if (!screen || QGuiApplication::platformName() == QLatin1String("offscreen"))
            return std::nullopt;
        return FactsOfScreen(screen);
    };
    frontEnd.boardFont = [] { return QFontInfo(BoardFont(false)).family().toStdString(); };
    frontEnd.drawBoard = DrawBoardPicture;

    std::ostringstream out;
    std::ostringstream err;
    return WriteReport(out.str(), err.str(), RunStudyCheck(arguments, frontEnd, out, err));
}
