/*
 * Packs 32-bit pixels into three-byte RGB and has libpng's simplified interface compress them in
 * memory, first to learn the size and then to write.
 */
#include "png_file.h"

#include <png.h>

#include <vector>

Outcome<std::string> EncodePng(const std::uint32_t* pixels, int width, int height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb;
    rgb.reserve(std::size_t(width) * height * 3);
    // The top byte is dropped: 0xFF102030 gives the bytes 0x10, 0x20, 0x30.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        rgb.insert(rgb.end(), { png_byte(pixels[i] >> 16), png_byte(pixels[i] >> 8), png_byte(pixels[i]) });
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr)) {
        std::string bytes(size, '\0');
        if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
            // The second call puts the number of bytes written in size.
            bytes.resize(size);
            return Worked(std::move(bytes));
        }
    }
    return Failed<std::string>(image.message[0] ? image.message : "the picture could not be encoded");
}
