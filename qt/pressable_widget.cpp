/*
 * Turns left, right and middle presses into one signal; an ignored event goes on to the parent
 * widget.
 */
#include "pressable_widget.h"

#include <QMouseEvent>

void PressableWidget::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton) {
        event->ignore();
        return;
    }
    emit pressed();
}
