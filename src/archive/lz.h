#pragma once
// The byte-oriented LZ scheme of compressed members.
//
// A compressed member is a 9-byte header (decoded size, size of the whole member with
// the header, escape byte K) and a token stream: a byte other than K is itself; K K is
// one byte K; K c (c != K) is a back-reference whose length (4..8195) and distance
// (1..16 MiB) follow from c and one to four further bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive {

constexpr std::size_t kLzHeaderSize = 9;
constexpr std::size_t kLzMinLength = 4;
constexpr std::size_t kLzMaxLength = 8195;
constexpr std::size_t kLzMaxDistance = 16777216;

// Most output one byte of token stream can stand for: the longest back-reference
// (8195 bytes) takes at least four bytes. Used to refuse absurd decoded sizes.
constexpr std::uint64_t kLzMaxExpansion = 2049;

enum class LzStatus {
  Ok,
  Truncated,    // the stream ends inside a back-reference
  BadToken,     // a back-reference with the unused distance width
  BadDistance,  // a back-reference reaching before the start of the output
  Overflow,     // more output than the decoded size
  ShortOutput,  // the stream ended before the decoded size was reached
};
const char* lzStatusText(LzStatus status);

// Decodes exactly `inSize` bytes of token stream with escape byte `escape` into `out`,
// which holds `outSize` bytes. Never reads or writes outside the two buffers; stops at
// the end of the stream. `produced` (optional) receives the bytes written.
LzStatus lzDecode(const std::uint8_t* in, std::size_t inSize, std::uint8_t escape, std::uint8_t* out,
                  std::size_t outSize, std::size_t* produced = nullptr);

// Compresses `size` bytes into a whole compressed member, header included. Deterministic.
// The escape byte is the rarest byte of the input; matches come from hash chains over
// the whole 16 MiB window.
std::vector<std::uint8_t> lzEncode(const std::uint8_t* data, std::size_t size);

}  // namespace archive
