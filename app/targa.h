#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Decodes a Targa picture. A null image with empty error means the data is not
// Targa at all; with an error, it is Targa that cannot be shown.
QImage DecodeTarga(const QByteArray& data, QString& error);
