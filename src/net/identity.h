#pragma once
// A player's identity on match servers: an Ed25519 key pair, made on the first online game and
// kept in a file only its owner may read. The secret half never leaves the file and this code;
// a server knows a player by the public half, once the player has signed the server's fresh
// challenge. No passwords, no accounts.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;
using Nonce = std::array<std::uint8_t, 32>;

struct Identity {
  PublicKey publicKey{};
  std::array<std::uint8_t, 64> secretKey{};  // never sent, logged or shown
  bool valid = false;
};

// Reads the key file at `path`, or makes a new key pair there when there is none (the file
// written whole, readable by its owner only; a file others could read is made private). False
// with a reason when the file is damaged or cannot be written: a damaged file is left as it is.
bool loadOrCreateIdentity(const std::string& path, Identity& out, std::string& error);

// What a player signs to answer a server: the server's challenge, bound to what it is for, so
// that a signature made for one challenge proves nothing anywhere else.
Signature signChallenge(const Identity& identity, const Nonce& challenge, std::string_view purpose);
bool verifyChallenge(const PublicKey& key, const Nonce& challenge, std::string_view purpose,
                     const Signature& signature);

// A fresh random challenge.
Nonce newChallenge();

// The public key as 64 hexadecimal digits (logs, the ladder's identities).
std::string keyText(const PublicKey& key);

// The key pair that a 32-byte seed makes (tests and fuzzing: the same seed, the same player).
Identity identityFromSeed(const std::array<std::uint8_t, 32>& seed);

// Whether the cryptography library could start (false only on a broken system).
bool identityAvailable();

}  // namespace net
