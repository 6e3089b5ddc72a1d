#pragma once
// The 12-byte archive key and the scrambling of archive bytes by their file offset.

#include <array>
#include <cstddef>
#include <cstdint>

namespace archive {

constexpr std::size_t kKeySize = 12;
using ArchiveKey = std::array<std::uint8_t, kKeySize>;

// The key made from a key string: the string repeated to 12 bytes (only its first 12
// characters count), then a fixed operation per position. nullptr or "" gives the
// default key, all 12 bytes one fixed value before the transform.
ArchiveKey makeArchiveKey(const char* keyString);

// The second key tried when an archive's magic does not come out right with the first:
// one fixed byte in all 12 positions, no transform.
ArchiveKey fallbackArchiveKey();

// XORs `size` bytes that sit at `fileOffset` in the archive file with the key. Any range
// can be (un)scrambled on its own: the key index is the file offset modulo 12.
void scramble(std::uint8_t* data, std::size_t size, std::uint64_t fileOffset, const ArchiveKey& key);

}  // namespace archive
