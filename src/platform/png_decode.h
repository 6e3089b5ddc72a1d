#pragma once
// PNG decoding into a picture's 0xAARRGGBB pixels. The game's own pictures (8-bit RGBA or RGB,
// not interlaced, no transparency key or colour management chunk) are decoded by libdeflate
// and our own unfiltering, several times faster than through libpng; every other file, and
// anything irregular in one of those, goes through libpng. Both give the same pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

// Decodes a PNG file held in memory; false (with a message in the log) when it is no
// readable PNG picture.
bool decodePng(const std::vector<std::uint8_t>& file, const std::string& name, Picture& out);

// The two ways, for tests. decodePngDirect returns false, logging nothing, for every file it
// leaves to libpng.
bool decodePngDirect(const std::vector<std::uint8_t>& file, Picture& out);
bool decodePngWithLibpng(const std::vector<std::uint8_t>& file, const std::string& name, Picture& out);
