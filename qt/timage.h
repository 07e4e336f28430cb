#pragma once

#include <QImage>
#include <QWidget>

// Shows a picture unscaled from its top-left corner and takes the picture's size;
// 0 by 0 while it has none.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};
