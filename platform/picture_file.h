// PNG files of 32-bit pictures: the capture's stills and frame sequences, and reference
// pictures that tests compare against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes A8R8G8B8 values (top row first) as an 8-bit RGB PNG, alpha dropped. Every write and
// the final close are checked, so a full disk is reported rather than leaving a short file.
// False, with `error` set, when the file could not be written completely.
bool writePngFile(const std::string& path, const uint32_t* argb, int width, int height, std::string& error);

// Reads a PNG as A8R8G8B8 values (top row first, opaque when the file has no alpha).
// False when the file is missing or is not a picture stb_image reads.
bool readPngFile(const std::string& path, std::vector<uint32_t>& argb, int& width, int& height);
