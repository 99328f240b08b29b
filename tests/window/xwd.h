// A reader for X Window Dump files (what xwd writes): enough of the format to turn a
// TrueColor capture of the X server into plain 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct XwdImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

// Read an XWD file of a TrueColor or DirectColor visual at 24 or 32 bits a pixel.
// Returns an empty string on success, else what was wrong with the file.
std::string xwd_read(const std::string& path, XwdImage* out);
