#include "picture_formats.h"

#include <cstdio>
// jpeglib.h wants FILE and size_t declared first, and jerror.h its settings.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <string_view>

namespace picture_formats {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool tooManyScans = false;  // the decoder came to one scan too many
};

[[noreturn]] void OnError(j_common_ptr jpeg)
{
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    errors->manager.format_message(jpeg, errors->message);
    std::longjmp(errors->jump, 1);
}

// The decoder only warns where data is cut or corrupt and then shows grey or
// garbage in its place: those warnings are damage. The rest are harmless.
void OnMessage(j_common_ptr jpeg, int level)
{
    if (level >= 0)
        return;
    switch (jpeg->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HUFF_BAD_CODE:
#if defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
        OnError(jpeg);
    default:
        break;
    }
}

// A progressive picture may hold any number of scans, each a pass over all of it, so
// their number, not the file's size, sets the time it takes: about 10 ms a scan at
// the largest picture, and a file of a few megabytes can hold a thousand. Encoders
// write far fewer: libjpeg's own script 10 for colour and 18 for four inks, size
// optimisers 8 to 16. Twice as many as those leaves room for a hand-made script and
// keeps the largest picture's read near its usual time.
constexpr int kMostScans = 32;

// How many scans the file has, in words: a number, or "more than 32".
std::string TooManyScans(const std::string& scans)
{
    return scans + " scans, where at most " + std::to_string(kMostScans) + " are read";
}

// The scans the file holds, found by its markers without decoding any: segments by
// their lengths, each scan's coded data to the next marker, since a 0xFF there is
// doubled and restart markers belong to it.
int ScanCount(std::string_view data)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(data[at]); };
    const auto restart = [](unsigned marker) { return marker >= 0xD0 && marker <= 0xD7; };
    int scans = 0;
    for (std::size_t at = data.find('\xFF', 2); at != std::string_view::npos && at + 1 < data.size();
         at = data.find('\xFF', at)) {
        const unsigned marker = byte(at + 1);
        if (marker == 0xD9)
            break;
        if (marker == 0xFF) {
            ++at;  // fill before a marker
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || restart(marker) || at + 4 > data.size()) {
            at += 2;
            continue;
        }
        at += 2 + (std::size_t { byte(at + 2) } << 8 | byte(at + 3));
        if (marker != 0xDA)
            continue;
        ++scans;
        for (; (at = data.find('\xFF', at)) != std::string_view::npos && at + 1 < data.size(); at += 2)
            if (byte(at + 1) != 0x00 && !restart(byte(at + 1)))
                break;
    }
    return scans;
}

// Where the count above and the decoder could disagree, the decoder stops too.
void OnProgress(j_common_ptr jpeg)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(jpeg);
    if (decompress->input_scan_number > kMostScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
        errors->tooManyScans = true;
        std::longjmp(errors->jump, 1);
    }
}

// The decoder leaves by longjmp on any damage, so these frames hold nothing that
// needs a destructor; what they fill lives in their callers.
bool ReadHeader(jpeg_decompress_struct& jpeg, JpegErrors& errors, std::string_view data)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&jpeg, TRUE);
    return true;
}

bool ReadRows(jpeg_decompress_struct& jpeg, JpegErrors& errors, std::uint32_t* pixels, std::int64_t working)
{
    if (setjmp(errors.jump))
        return false;
    // Progressive pictures keep all their coefficients until the last scan; with no
    // room to spill them, this is where their memory stops.
    jpeg.mem->max_memory_to_use = static_cast<long>(working);
    const bool inks = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    jpeg.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&jpeg);
    const JDIMENSION width = jpeg.output_width;
    while (jpeg.output_scanline < jpeg.output_height) {
        std::uint32_t* row = pixels + std::size_t { jpeg.output_scanline } * width;
        JSAMPROW rows[1] = { reinterpret_cast<JSAMPROW>(row) };
        if (jpeg_read_scanlines(&jpeg, rows, 1) != 1)
            ERREXIT(&jpeg, JERR_BAD_STATE);
        if (inks) {
            // Ink amounts as Adobe stores them, inverted: multiply out in place.
            const auto* ink = reinterpret_cast<const std::uint8_t*>(row);
            for (JDIMENSION x = 0; x < width; ++x) {
                const std::uint32_t k = ink[x * 4 + 3];
                const std::uint32_t r = ink[x * 4] * k / 255;
                const std::uint32_t g = ink[x * 4 + 1] * k / 255;
                const std::uint32_t b = ink[x * 4 + 2] * k / 255;
                row[x] = Opaque(r, g, b);
            }
        }
    }
    jpeg_finish_decompress(&jpeg);
    return true;
}

// Why the decoder stopped: damage in its words, or samples of a precision that this
// build of it does not decode, which the standard allows.
PictureRead Refused(const JpegErrors& errors)
{
    if (errors.tooManyScans)
        return Unsupported("JPEG", TooManyScans("more than " + std::to_string(kMostScans)));
    if (errors.manager.msg_code == JERR_BAD_PRECISION) {
        const int bits = errors.manager.msg_parm.i[0];
        if (bits == 12 || bits == 16)
            return Unsupported("JPEG", std::to_string(bits) + "-bit samples");
    }
    return Damaged("JPEG", errors.message);
}

} // namespace

PictureRead Jpeg(std::string_view data, const SizeCheck& fits)
{
    jpeg_decompress_struct jpeg {};
    JpegErrors errors {};
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnError;
    errors.manager.emit_message = OnMessage;
    jpeg_progress_mgr progress {};
    progress.progress_monitor = OnProgress;
    PictureRead read;
    if (!ReadHeader(jpeg, errors, data)) {
        read = Refused(errors);
    } else if (jpeg.data_precision != 8) {
        // Where the decoder takes more than 8 bits, it gives them only through calls of their own.
        read = Unsupported("JPEG", std::to_string(jpeg.data_precision) + "-bit samples");
    } else if (const int scans = ScanCount(data); scans > kMostScans) {
        read = Unsupported("JPEG", TooManyScans(std::to_string(scans)));
    } else if (read = fits(jpeg.image_width, jpeg.image_height); read.status == PictureStatus::Read) {
        read = Blank(jpeg.image_width, jpeg.image_height);
        jpeg.progress = &progress;
        if (read.status == PictureStatus::Read
            && !ReadRows(jpeg, errors, read.value.pixels.get(), WorkingBytes(read.value.bytes())))
            read = Refused(errors);
    }
    jpeg_destroy_decompress(&jpeg);
    return read;
}

} // namespace picture_formats
