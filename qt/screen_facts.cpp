/*
 * Picks the screen a form opens on and gathers a screen's number, size and refresh rate.
 * FactsOfScreen finds the screen's index in the toolkit's list and hands it to DisplayRefreshRate,
 * which looks it up in the same list.
 */
#include "screen_facts.h"

#include "board.h"
#include "display.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

std::int32_t DisplayRefreshRate(std::uint32_t m)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The low byte is the index, so 257 means screen 1.
    const auto index = static_cast<qsizetype>(m & 0xFF);
    if (index >= screens.size())
        return 0;
    // Under X the screen is named by its output, whose mode the server knows.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return OutputRefreshRate(screens[index]->name().toLocal8Bit().toStdString());
    // Rounds to the nearest whole number: 59.94 becomes 60.
    return static_cast<std::int32_t>(std::lround(screens[index]->refreshRate()));
}

QScreen* OpeningScreen()
{
    const Rect& form = kFormDesign;
    if (QScreen* screen = QGuiApplication::screenAt(QPoint(form.left + form.width / 2, form.top + form.height / 2)))
        return screen;
    return QGuiApplication::primaryScreen();
}

QSize ScreenSize(const QScreen* screen, QSize fallback)
{
    return screen ? screen->geometry().size() : fallback;
}

MonitorFacts FactsOfScreen(const QScreen* screen, QSize fallback)
{
    MonitorFacts facts;
    // indexOf gives -1 for a null or unlisted screen, which is raised to 0.
    facts.number = std::max<int>(0, int(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen))));
    const QSize size = ScreenSize(screen, fallback);
    facts.width = size.width();
    facts.height = size.height();
    facts.refreshRate = DisplayRefreshRate(std::uint32_t(facts.number));
    return facts;
}
