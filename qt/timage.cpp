/*
 * Keeps one picture, sizes the widget to it and paints it unscaled.
 */
#include "timage.h"

#include <QPainter>

TImage::TImage(QWidget* parent)
    : QWidget(parent)
{
    // Qt then skips erasing the background, since the picture covers the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(0, 0);
}

void TImage::setPicture(const QImage& picture)
{
    m_picture = picture;
    resize(picture.size());
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}
