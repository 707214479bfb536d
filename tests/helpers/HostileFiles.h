// Small files built to hurt their readers: property lists that nest deeply or
// expand shared objects, and image headers that claim huge pixel counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kl {

// A binary property list of `depth` arrays, each holding the next, around one integer.
std::string deepBinaryPlist(int depth);
// A binary property list of `levels` arrays, each holding the next one twice:
// tiny, but a tree of 2^levels values once every reference is expanded.
std::string sharedBinaryPlist(int levels);

// Something other than a regular file where a reader expects one: a FIFO (no
// writer ever comes), a symbolic link to /dev/zero (no end) or a bound UNIX
// socket (nothing to open).
enum class SpecialFile { Fifo, LinkToDevZero, Socket };
// Makes one at `path`, whose folder exists; false with errno set when it cannot.
bool makeSpecialFile(SpecialFile kind, const std::string& path);

// A PNG whose header claims width x height RGBA pixels, followed by a few
// bytes of image data and the end chunk.
std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height);
// A JPEG (baseline, or progressive) whose frame header claims width x height
// colour pixels, with the rest of the markers in place and almost no scan data.
std::vector<uint8_t> jpegClaiming(uint16_t width, uint16_t height, bool progressive);

}  // namespace kl
