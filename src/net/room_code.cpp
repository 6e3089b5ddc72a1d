#include "net/room_code.h"

#include <cstring>

#include "net/protocol.h"

namespace net {

std::string normaliseCode(const std::string& typed) {
  std::string code;
  for (const char c : typed) {
    if (c == ' ' || c == '-') continue;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper == '\0' || !std::strchr(kCodeLetters, upper)) return {};
    code.push_back(upper);
    if (code.size() > kMaxCode) return {};
  }
  return code.size() >= kMinCode ? code : std::string();
}

std::string codeFrom(std::uint64_t random) {
  std::string code;
  for (std::size_t i = 0; i < kCodeLength; ++i) {
    code.push_back(kCodeLetters[random % kCodeLetterCount]);
    random /= kCodeLetterCount;
  }
  return code;
}

}  // namespace net
