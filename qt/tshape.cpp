/*
 * Paints a rectangle's fill and outline; each setter stores its value and schedules a repaint that
 * reads them together.
 */
#include "tshape.h"

#include "board.h"

#include <QPainter>

TShape::TShape(QWidget* parent)
    : QWidget(parent)
{
}

void TShape::setPenWidth(int width)
{
    m_penWidth = width;
    update();
}

void TShape::setPenColor(const QColor& color)
{
    m_penColor = color;
    update();
}

void TShape::setBrushColor(const QColor& color)
{
    m_brushColor = color;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int p = OutlineWidth({ 0, 0, width(), height() }, m_penWidth);
    const QRect bounds = rect();
    // The fill stays inside the outline: 10 by 8 pixels with p = 2 leaves 6 by 4 from (2, 2).
    if (m_brushColor.isValid())
        painter.fillRect(bounds.adjusted(p, p, -p, -p), m_brushColor);
    if (p <= 0)
        return;
    // Whole pixels only, so the outline never strays onto what it frames.
    painter.fillRect(0, 0, width(), p, m_penColor);
    painter.fillRect(0, height() - p, width(), p, m_penColor);
    // The side bars skip the rows the top and bottom bars covered, so a translucent pen does not
    // darken the corners.
    painter.fillRect(0, p, p, height() - 2 * p, m_penColor);
    painter.fillRect(width() - p, p, p, height() - 2 * p, m_penColor);
}
