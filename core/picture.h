#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "outcome.h"

// Pixels of a decoded picture: rows top to bottom, one 32-bit 0xFFRRGGBB value per
// pixel, which is the layout both Qt's RGB32 images and 32-bit device-independent
// bitmaps take as they are.
struct Picture {
    struct Free {
        void operator()(std::uint32_t* held) const { std::free(held); }
    };
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint32_t[], Free> pixels;
    // Pixels the file marks wholly or partly transparent; they show their stored colour.
    std::int64_t transparentPixels = 0;
    // That colour (0xFFRRGGBB) when every such pixel stores the same one.
    std::optional<std::uint32_t> transparentShows;

    std::int64_t bytes() const { return std::int64_t{ width } * height * 4; }
};

enum class PictureStatus {
    Read,         // the outcome's value is the picture
    Missing,      // no file of that name (a folder counts as none)
    Unreadable,   // the file is there but could not be read, or is no ordinary file
    NotAPicture,  // none of the formats read here
    Damaged,      // a known format whose data is broken or ends early
    TooLarge,     // over the limit for one picture or for what is left of the budget
    Unsupported,  // a variant of a known format that is not read here
};

// The reason, when there is no picture, is in words for the error box.
using PictureRead = Outcome<Picture, PictureStatus>;
static_assert(PictureStatus {} == PictureStatus::Read, "an outcome's first status means it worked");

// No stimulus needs more than this decoded; the screen itself is 8 MB.
inline constexpr std::int64_t kLargestPictureBytes = 128LL * 1024 * 1024;
// A file larger than this holds no stimulus; reading it whole would only exhaust memory.
inline constexpr std::int64_t kLargestFileBytes = 256LL * 1024 * 1024;
// What all the board's pictures together may take decoded.
inline constexpr std::int64_t kPictureBudgetBytes = 512LL * 1024 * 1024;

// Reads a PNG, JPEG, GIF, BMP or Targa picture, recognised by content whatever the
// file is called, at its own size. Alpha is not applied: transparent pixels show their
// stored colour, and the picture counts them. A picture whose data ends early or is corrupt is damaged, never
// shown in part. budgetBytes caps the decoded size on top of kLargestPictureBytes;
// decoding takes at most about twice that again beside the picture.
PictureRead ReadPicture(const std::string& path, std::int64_t budgetBytes = kLargestPictureBytes);

// The same for a file's bytes already in memory.
PictureRead DecodePicture(std::string_view data, std::int64_t budgetBytes = kLargestPictureBytes);
