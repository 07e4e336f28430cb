#pragma once

// The decoders behind ReadPicture, one file per format. Each checks the size its
// header claims before it decodes a pixel, and answers damage with its words.
#include "picture_decoding.h"

#include <string_view>

namespace picture_formats {

PictureRead Png(std::string_view data, const SizeCheck& fits);
PictureRead Jpeg(std::string_view data, const SizeCheck& fits);
PictureRead Gif(std::string_view data, const SizeCheck& fits);
PictureRead Bmp(std::string_view data, const SizeCheck& fits);
// NotAPicture when the data is no Targa picture either, since Targa has no signature.
PictureRead Targa(std::string_view data, const SizeCheck& fits);

} // namespace picture_formats
