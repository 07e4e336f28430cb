#pragma once

// Progressive JPEGs in as many scans as asked, for the tests and the benchmark.
//
// The longest scan script a three-colour progressive JPEG can have: the DC
// coefficients of all three a bit at a time, then each AC coefficient of each colour
// likewise, from the top bit the encoder takes down to the last. Any first part of it
// is a script of its own.
#include <cstdio>
// jpeglib.h wants FILE and size_t declared first.
#include <jpeglib.h>

#include <vector>

inline std::vector<jpeg_scan_info> EveryScan()
{
    std::vector<jpeg_scan_info> script;
    const auto inBits = [&](int components, int first, int coefficient) {
        for (int bit = 10; bit >= 0; --bit) {
            jpeg_scan_info scan {};
            scan.comps_in_scan = components;
            for (int i = 0; i < components; ++i)
                scan.component_index[i] = first + i;
            scan.Ss = scan.Se = coefficient;
            scan.Ah = bit == 10 ? 0 : bit + 1;
            scan.Al = bit;
            script.push_back(scan);
        }
    };
    inBits(3, 0, 0);
    for (int k = 1; k <= 63; ++k)
        for (int component = 0; component < 3; ++component)
            inBits(1, component, k);
    return script;
}

// Sets up jpeg, created and given its destination, for a colour picture of width by
// height in the first scans of script, which must outlive it; in libjpeg's own
// progression when scans is 0.
inline void SetUpProgressive(jpeg_compress_struct& jpeg, int width, int height, std::vector<jpeg_scan_info>& script,
                             int scans)
{
    jpeg.image_width = static_cast<JDIMENSION>(width);
    jpeg.image_height = static_cast<JDIMENSION>(height);
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, 90, TRUE);
    jpeg_simple_progression(&jpeg);
    if (scans > 0) {
        script.resize(static_cast<std::size_t>(scans));
        jpeg.scan_info = script.data();
        jpeg.num_scans = scans;
    }
}
