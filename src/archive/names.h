#pragma once
// Names as the archive compares them: the search form (single-byte a-z upper-cased,
// double-byte characters untouched) and the record the name table keeps for it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// Code page assumed for archives without one, and for paths before an archive is known.
constexpr std::uint32_t kDefaultCodePage = 932;

// With code pages 949, 950 and 936 every byte of 0x80 or above starts a double-byte
// character; otherwise (932 and everything else) 0x81-0x9F and 0xE0-0xFC do.
bool isLeadByte(std::uint8_t byte, std::uint32_t codePage);

std::string searchForm(std::string_view name, std::uint32_t codePage);

// Splits a member path into its components at "/" and at a single-byte "\". A "\" that is
// the second byte of a double-byte character (as in Shift_JIS "ソ", 0x83 0x5C) is part of
// the name, not a separator.
std::vector<std::string> splitMemberPath(std::string_view path, std::uint32_t codePage);

// True when the name holds a folder separator: any "/" or a single-byte "\".
bool holdsSeparator(std::string_view name, std::uint32_t codePage);

// The search name as stored in a name record: L (length in 4-byte units, at least one
// zero byte of padding), the byte sum and the zero-padded bytes.
struct SearchName {
  std::uint16_t units = 0;
  std::uint16_t checksum = 0;
  std::string padded;  // 4 * units bytes
};
// A name too long for a record gives units 0, which no record has.
SearchName makeSearchName(std::string_view name, std::uint32_t codePage);

}  // namespace archive
