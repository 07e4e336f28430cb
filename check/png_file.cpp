#include "png_file.h"

#include <png.h>

#include <vector>

Outcome<> WritePngFile(const std::string& path, const std::uint32_t* pixels, int width, int height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb;
    rgb.reserve(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        rgb.insert(rgb.end(), { png_byte(pixels[i] >> 16), png_byte(pixels[i] >> 8), png_byte(pixels[i]) });
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        return Failed(image.message[0] ? image.message : "the file could not be written");
    return {};
}
