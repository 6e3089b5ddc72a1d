/*
 * Normalises, splits and measures member names byte by byte under a code page's double-byte rule.
 * isLeadByte decides which bytes start a pair, searchForm and splitMemberPath use it to keep pairs
 * together, and makeSearchName builds the stored record from the search form. Names to be compared
 * must therefore go through with the same code page.
 */
#include "archive/names.h"

namespace archive {

bool isLeadByte(std::uint8_t byte, std::uint32_t codePage) {
  if (codePage == 949 || codePage == 950 || codePage == 936) return byte >= 0x80;
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string searchForm(std::string_view name, std::uint32_t codePage) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(out[i]);
    if (isLeadByte(byte, codePage)) {
      ++i;  // the second byte of a double-byte character stays as it is, even in a-z
    } else if (byte >= 'a' && byte <= 'z') {
      out[i] = static_cast<char>(byte - 'a' + 'A');
    }
  }
  return out;
}

std::vector<std::string> splitMemberPath(std::string_view path, std::uint32_t codePage) {
  // Starting with one empty part means "" gives one component, and "a//b" gives three with an
  // empty one in the middle.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const auto byte = static_cast<std::uint8_t>(c);
    // A lead byte at the end of the path or in front of "/" is taken alone, so that "/" still
    // separates.
    if (isLeadByte(byte, codePage) && i + 1 < path.size() && path[i + 1] != '/') {
      parts.back() += c;
      parts.back() += path[++i];
    } else if (c == '/' || c == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool holdsSeparator(std::string_view name, std::uint32_t codePage) {
  return splitMemberPath(name, codePage).size() > 1;
}

SearchName makeSearchName(std::string_view name, std::uint32_t codePage) {
  SearchName s;
  std::string form = searchForm(name, codePage);
  unsigned sum = 0;
  for (char c : form) sum += static_cast<std::uint8_t>(c);
  s.checksum = static_cast<std::uint16_t>(sum & 0xFFFF);
  // Rounds up and leaves room for a zero byte: 3 bytes fit in 1 unit, 4 bytes need 2.
  std::size_t units = (form.size() + 4) / 4;
  if (units > 0xFFFF) return SearchName{};  // cannot be stored; units 0 matches no record
  s.units = static_cast<std::uint16_t>(units);
  s.padded = form;
  s.padded.resize(units * 4, '\0');
  return s;
}

}  // namespace archive
