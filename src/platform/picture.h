#pragma once
// Decoded pictures: their pixels (the only copy the game keeps), the runs of each row that a
// drawer can skip or copy, and decoding from PNG files, one at a time or many at once on
// worker threads while the game goes on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A run of a picture's row that is not fully transparent: either every pixel opaque, or a
// mix (partial alpha, or short stretches of opaque and clear pixels between them).
struct Span {
  std::uint16_t x;
  std::uint16_t length;
  bool opaque;
};

// Pixels live in the picture store (below) until it is emptied; a picture only points at them.
struct StoredPixels {
  void operator()(std::uint32_t*) const {}
};

struct Picture {
  std::unique_ptr<std::uint32_t[], StoredPixels> pixels;  // 0xAARRGGBB, width x height, row by row
  int width = 0;
  int height = 0;
  std::vector<Span> spans;              // row by row, left to right
  std::vector<std::uint32_t> rowSpans;  // index of each row's first span; height + 1 entries
  bool uniform = false;                 // every pixel equals `colour`
  std::uint32_t colour = 0;
};

constexpr int kLargestPicture = 8192;  // wider or taller pictures are refused

// ---- the picture store -------------------------------------------------------------------
// The pixels of every picture, in large blocks of memory that the system may back with huge
// pages: the game keeps some 80 MB of pictures, and bringing that much memory in page by
// page costs more than decoding it. Safe to use from several threads.

// Room for `count` pixels (uninitialised); nullptr when memory runs out.
std::uint32_t* allocatePixels(std::size_t count);
// Frees every picture's pixels at once.
void releaseAllPixels();

// Finds the runs of every row and whether the picture is one colour.
void analysePicture(Picture& picture);

// Reads a PNG file through the file seam and decodes and analyses it; false (with a message
// in the log) when it cannot be read or is no readable PNG picture.
bool loadPicture(const char* path, Picture& out);

// ---- decoding ahead ------------------------------------------------------------------------

// Starts decoding these files on worker threads, one per processor core; a later
// takeDecoded of the same path gets the result.
void decodeAhead(const std::vector<std::string>& paths);

// When `path` was given to decodeAhead and not yet taken: waits for it (decoding it on this
// thread if no worker has started it), moves the result into `out`, sets `ok` to whether it
// decoded, and returns true. Otherwise returns false.
bool takeDecoded(const std::string& path, Picture& out, bool& ok);

// Wall time in milliseconds from the first decodeAhead until its last file was decoded, or
// until now while files are still waiting; 0 when nothing was decoded ahead.
double decodeAheadMs();

// Drops every result not taken and stops the workers (they finish the file in hand).
void stopDecodingAhead();
