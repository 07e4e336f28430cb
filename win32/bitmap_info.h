#pragma once

#include "winapi.h"

// A 32-bit device-independent bitmap of width by height, rows top to bottom: the
// layout of a decoded picture's pixels.
inline BITMAPINFO TopDownBitmapInfo(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
