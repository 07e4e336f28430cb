#pragma once

#include "board.h"

#include <QColor>
#include <QFont>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

QColor ToQColor(Colour colour);

// The board's font as the layout gives it, for the task's labels and button and for
// the study-folder check's word on which face the system picks.
QFont BoardFont(bool bold);

// The form's fixed controls, made from the board's layout: the hidden square on the
// form, and the panel (hidden) with its backdrops, labels, count and button.
struct FixedControls {
    QFrame* pn_main = nullptr;
    QLabel* lb_sel = nullptr;
    QPushButton* bt_dalej = nullptr;
};
FixedControls MakeFixedControls(QWidget* form);

// The count label in a colour, whether or not the form is active.
void SetCountColour(QLabel* count, Colour colour);
