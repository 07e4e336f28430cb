// Writes a progressive JPEG of the given size in the given number of scans, the
// first of the costliest script there is. Usage: many_scans WIDTH HEIGHT SCANS FILE.
// Run by bench/pictures.sh.
#include "jpeg_scans.h"

#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int scans = std::atoi(argv[3]);
    std::vector<jpeg_scan_info> script = EveryScan();
    if (width <= 0 || height <= 0 || scans <= 0 || scans > static_cast<int>(script.size())) {
        std::fprintf(stderr, "many_scans: 1 to %zu scans\n", script.size());
        return 2;
    }
    std::FILE* file = std::fopen(argv[4], "wb");
    if (!file)
        return 1;
    jpeg_compress_struct jpeg {};
    jpeg_error_mgr errors {};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    jpeg_stdio_dest(&jpeg, file);
    SetUpProgressive(jpeg, width, height, script, scans);
    // Full colour resolution, the costliest to decode.
    for (int i = 0; i < 3; ++i)
        jpeg.comp_info[i].h_samp_factor = jpeg.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (jpeg.next_scanline < jpeg.image_height) {
        for (std::size_t x = 0; x < row.size(); ++x)
            row[x] = static_cast<JSAMPLE>((x * 7 + jpeg.next_scanline * 3) & 0xFF);
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&jpeg, rows, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    return std::fclose(file) == 0 ? 0 : 1;
}
