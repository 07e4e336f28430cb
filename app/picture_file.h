#pragma once

#include <QImage>
#include <QString>

struct PictureFile {
    QImage image;   // opaque, at the file's own size
    QString error;  // why the file gave no picture; empty on success
};

// Reads a picture, recognising PNG, JPEG, GIF, BMP and Targa by content whatever
// the file is called. Alpha is dropped: transparent pixels show their stored colour.
PictureFile LoadPictureFile(const QString& path);
