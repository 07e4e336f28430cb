#pragma once

#include <QColor>
#include <QWidget>

// A rectangle with an outline drawn in its outer penWidth pixels and an optional
// fill inside. Presses go to the form, which asks the core what they land on.
class TShape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int penWidth READ penWidth WRITE setPenWidth)
    Q_PROPERTY(QColor penColor READ penColor WRITE setPenColor)
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor)

public:
    explicit TShape(QWidget* parent = nullptr);

    int penWidth() const { return m_penWidth; }
    void setPenWidth(int width);
    QColor penColor() const { return m_penColor; }
    void setPenColor(const QColor& color);
    // An invalid colour leaves the inside clear.
    QColor brushColor() const { return m_brushColor; }
    void setBrushColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_penWidth = 0;
    QColor m_penColor = Qt::black;
    QColor m_brushColor;
};
