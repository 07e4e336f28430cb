#pragma once

#include <QWidget>

// A control on the board that reports presses of the left, right or middle button,
// the second press of a double click included; the side buttons pass through.
class PressableWidget : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
