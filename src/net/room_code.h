#pragma once
// Room codes: what two players type to meet on a match server. Four letters from an alphabet
// without the letters easily taken for others or for digits (no B, I, O, S, V, Z), read the
// same in upper or lower case. Codes the server makes are four letters long; it accepts up to
// six, so a service that outgrows the 160000 four-letter codes can lengthen them. A server that
// serves the browser build gives each room a link as well.

#include <cstdint>
#include <string>

namespace net {

constexpr char kCodeLetters[] = "ACDEFGHJKLMNPQRTUWXY";
constexpr std::size_t kCodeLetterCount = sizeof kCodeLetters - 1;
constexpr std::size_t kCodeLength = 4;
constexpr std::size_t kMinCode = 4;

// The code as typed, upper-cased with spaces and dashes left out; "" when it is no room code
// (a letter outside the alphabet, or too short or too long).
std::string normaliseCode(const std::string& typed);

// A code made from `random` (any 64 bits).
std::string codeFrom(std::uint64_t random);

// The link that opens the game in a browser straight into room `code` (to watch it, with
// `watch`), on the match server at `serverAddress` (HOST:PORT, the address the game reached; the
// server's UDP and TCP ports have the same number), over HTTPS with `secure`.
std::string roomWebLink(const std::string& serverAddress, bool secure, const std::string& code, bool watch);

}  // namespace net
