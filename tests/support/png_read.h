// A PNG's RGB pixels, for tests that look at pictures a run left.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture read from a PNG; empty when the file is missing or not readable.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline Picture png_read(const std::string& path)
{
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pic;
    image.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) {
        pic.rgb.clear();
        return pic;
    }
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    return pic;
}
