/*
 * Turns typed text into a canonical room code, makes codes from random bits and builds browser
 * links to a room; the functions share no state.
 */
#include "net/room_code.h"

#include <cstring>

#include "net/protocol.h"

namespace net {

std::string normaliseCode(const std::string& typed) {
  std::string code;
  for (const char c : typed) {
    if (c == ' ' || c == '-') continue;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // strchr also matches the terminating zero, so a zero character has to be ruled out first.
    if (upper == '\0' || !std::strchr(kCodeLetters, upper)) return {};
    code.push_back(upper);
    if (code.size() > kMaxCode) return {};
  }
  return code.size() >= kMinCode ? code : std::string();
}

std::string codeFrom(std::uint64_t random) {
  std::string code;
  for (std::size_t i = 0; i < kCodeLength; ++i) {
    // Base-20 digits, lowest first: 23 gives E (index 3), then C (index 1), then A and A.
    code.push_back(kCodeLetters[random % kCodeLetterCount]);
    random /= kCodeLetterCount;
  }
  return code;
}

std::string roomWebLink(const std::string& serverAddress, bool secure, const std::string& code, bool watch) {
  if (serverAddress.empty() || code.empty()) return {};
  std::string link = secure ? "https://" : "http://";
  // An IPv6 address stands in brackets in a link.
  const std::size_t colon = serverAddress.rfind(':');
  // Two different colons mean a bare IPv6 host; the last one starts the port, so ::1:80 becomes
  // [::1]:80.
  if (colon != std::string::npos && serverAddress.find(':') != colon && serverAddress.front() != '[') {
    link += '[';
    link.append(serverAddress, 0, colon);
    link += ']';
    link.append(serverAddress, colon, std::string::npos);
  } else {
    link += serverAddress;
  }
  link += watch ? "/?watch=" : "/?room=";
  link += code;
  return link;
}

}  // namespace net
