#include "archive/key.h"

#include <cstring>

namespace archive {
namespace {

// Our archives' own constants; anything fixed works as long as the packer and the
// reader agree, so they are written here once and nowhere else.
constexpr std::uint8_t kDefaultKeyByte = 0xA7;   // every key byte when no key string is set
constexpr std::uint8_t kFallbackKeyByte = 0x3C;  // every byte of the fallback key
constexpr int kRotateLeft7 = 3;                  // position 7: rotated left, then inverted
constexpr int kRotateRight8 = 2;                 // position 8: rotated right
constexpr std::uint8_t kXor2 = 0x5B;
constexpr std::uint8_t kXor5 = 0xD2;
constexpr std::uint8_t kXor9 = 0x1E;
constexpr std::uint8_t kXor10 = 0x97;  // after the nibble swap
constexpr std::uint8_t kXor11 = 0x64;

std::uint8_t nibbleSwap(std::uint8_t b) { return static_cast<std::uint8_t>((b << 4) | (b >> 4)); }
std::uint8_t invert(std::uint8_t b) { return static_cast<std::uint8_t>(~b); }
std::uint8_t rotateLeft(std::uint8_t b, int n) { return static_cast<std::uint8_t>((b << n) | (b >> (8 - n))); }
std::uint8_t rotateRight(std::uint8_t b, int n) { return static_cast<std::uint8_t>((b >> n) | (b << (8 - n))); }

}  // namespace

ArchiveKey makeArchiveKey(const char* keyString) {
  ArchiveKey k{};
  std::size_t length = keyString ? std::strlen(keyString) : 0;
  if (length == 0) {
    // An empty string cannot be repeated to fill the key: it means "no key string".
    k.fill(kDefaultKeyByte);
  } else {
    for (std::size_t i = 0; i < kKeySize; ++i) k[i] = static_cast<std::uint8_t>(keyString[i % length]);
  }
  k[0] = invert(k[0]);
  k[1] = nibbleSwap(k[1]);
  k[2] ^= kXor2;
  k[3] = invert(nibbleSwap(k[3]));
  k[4] = invert(k[4]);
  k[5] ^= kXor5;
  k[6] = invert(k[6]);
  k[7] = invert(rotateLeft(k[7], kRotateLeft7));
  k[8] = rotateRight(k[8], kRotateRight8);
  k[9] ^= kXor9;
  k[10] = static_cast<std::uint8_t>(nibbleSwap(k[10]) ^ kXor10);
  k[11] ^= kXor11;
  return k;
}

ArchiveKey fallbackArchiveKey() {
  ArchiveKey k{};
  k.fill(kFallbackKeyByte);
  return k;
}

void scramble(std::uint8_t* data, std::size_t size, std::uint64_t fileOffset, const ArchiveKey& key) {
  std::size_t index = static_cast<std::size_t>(fileOffset % kKeySize);
  for (std::size_t i = 0; i < size; ++i) {
    data[i] ^= key[index];
    if (++index == kKeySize) index = 0;
  }
}

}  // namespace archive
