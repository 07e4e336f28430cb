#pragma once

#include "monitor_facts.h"

#include <QSize>

#include <cstdint>

class QScreen;

// Vertical refresh rate in whole hertz of monitor m as the toolkit numbers its screens
// (only m's low 8 bits count), 0 when its mode carries no rate or cannot be read.
std::int32_t DisplayRefreshRate(std::uint32_t m);

// The screen a form opens on, before start-up covers it: the one under the designed
// form's middle, else the primary one; none without a screen.
QScreen* OpeningScreen();

// A screen's size in pixels, fallback where there is no screen.
QSize ScreenSize(const QScreen* screen, QSize fallback);

// A monitor's facts for the record, the same for the task and the study-folder check:
// its number among the screens, its size (fallback's where there is no screen) and
// its refresh rate.
MonitorFacts FactsOfScreen(const QScreen* screen, QSize fallback = {});
