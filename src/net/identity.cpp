/*
 * Keeps a player's key pair in a small text file and uses it to answer and check challenges.
 * Loading goes from the file's seed line to a seed and from there to the pair; when the file is
 * absent, a random seed is written first and then used in the same way. Signing and verifying
 * build their message with one shared helper, so both work on the same bytes. Functions that call
 * libsodium first go through a start-up check shared by the whole process. Built without the
 * library, the same functions exist but report failure or return empty values.
 */
#include "net/identity.h"

#if KUBELO_NO_SODIUM
// The browser build has no cryptography library: there is no identity to load or sign with.
namespace net {
bool identityAvailable() { return false; }
// Clears `out` even though it fails, so a caller's earlier identity does not survive the call.
bool loadOrCreateIdentity(const std::string&, Identity& out, std::string& error) {
  out = Identity{};
  error = "identities are not available here";
  return false;
}
Signature signChallenge(const Identity&, const Nonce&, std::string_view) { return {}; }
bool verifyChallenge(const PublicKey&, const Nonce&, std::string_view, const Signature&) { return false; }
Nonce newChallenge() { return {}; }
std::string keyText(const PublicKey&) { return {}; }
Identity identityFromSeed(const std::array<std::uint8_t, 32>&) { return {}; }
}  // namespace net
#else

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace net {

namespace {

constexpr std::string_view kHeader =
    "# kubelo identity: keep this file private; it proves who you are to match servers.\n";
constexpr std::string_view kSeedTag = "ed25519-seed ";
constexpr std::size_t kSeedBytes = crypto_sign_SEEDBYTES;

// sodium_init returns 0 on the first start, 1 when already started and -1 on failure, hence the
// test for 0 or more. The static keeps the first answer: a failed start is not tried again.
bool started() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Takes lower-case digits only, as hex() writes them; -1 marks anything else, so a key file with
// 'A' to 'F' in its seed is refused.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The seed line of a key file; false for anything else (the file is at most a few hundred bytes).
bool parseSeed(const std::string& text, std::uint8_t (&seed)[kSeedBytes]) {
  // The first line that is neither empty nor a '#' comment decides the result, and whatever
  // follows it is not looked at. It must be the tag and exactly 64 digits, so a trailing space or
  // carriage return makes it fail.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.substr(0, kSeedTag.size()) != kSeedTag) return false;
    const std::string_view digits = line.substr(kSeedTag.size());
    if (digits.size() != 2 * kSeedBytes) return false;
    for (std::size_t i = 0; i < kSeedBytes; ++i) {
      const int hi = hexValue(digits[2 * i]);
      const int lo = hexValue(digits[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      // The high digit comes first: "a7" gives 10 << 4 | 7 = 167.
      seed[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
  }
  return false;
}

// Writes the new file beside its place, private from the first byte, then puts it in place.
bool writePrivate(const std::string& path, const std::string& text, std::string& error) {
  const std::string temporary = path + ".new";
  // The 0600 mode counts only when open creates the file. A ".new" left from an interrupted run
  // keeps its old mode, which is why fchmod follows before any byte is written.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    // write may take only part of the text, so the loop goes on from `done` until all of it is
    // out.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // The data is synced before the rename, so that the final name is not given to contents still
  // waiting to be written.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // The message is built before unlink, which could change errno.
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool identityAvailable() { return started(); }

bool loadOrCreateIdentity(const std::string& path, Identity& out, std::string& error) {
  out = Identity{};
  if (!started()) {
    error = "the cryptography library cannot start";
    return false;
  }
  std::uint8_t seed[kSeedBytes];
  // With O_NOFOLLOW a symbolic link at `path` fails with an error other than ENOENT, so it ends in
  // the error branch below and no new key is made.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st {};
    std::string text;
    // The size limit bounds the buffer, and the regular-file test keeps out directories and
    // devices. An empty file passes here but has no seed line, so it is refused after parsing.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 4096;
    if (ok) {
      text.resize(static_cast<std::size_t>(st.st_size));
      ok = ::read(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      // Only its owner may read the file.
      if (ok && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    }
    ::close(fd);
    if (!ok || !parseSeed(text, seed)) {
      sodium_memzero(text.data(), text.size());
      error = path + " is not a key file (it was left as it is)";
      return false;
    }
    sodium_memzero(text.data(), text.size());
  } else if (errno == ENOENT) {
    // Only ENOENT leads here. Any other failure to open, such as missing permission, must not
    // create a key, or the rename would replace an identity that still exists.
    randombytes_buf(seed, sizeof seed);
    std::string text(kHeader);
    text += kSeedTag;
    text += hex(seed, sizeof seed);
    text += '\n';
    const bool written = writePrivate(path, text, error);
    sodium_memzero(text.data(), text.size());
    if (!written) {
      sodium_memzero(seed, sizeof seed);
      return false;
    }
  } else {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // The file holds just the seed; both halves are derived from it on every load, and the same seed
  // gives the same pair.
  crypto_sign_seed_keypair(out.publicKey.data(), out.secretKey.data(), seed);
  sodium_memzero(seed, sizeof seed);
  out.valid = true;
  return true;
}

namespace {

// The challenge has a fixed length and comes first, so the purpose starts at a known place and two
// different pairs cannot run together into the same bytes.
std::vector<std::uint8_t> signedBytes(const Nonce& challenge, std::string_view purpose) {
  std::vector<std::uint8_t> bytes(challenge.begin(), challenge.end());
  bytes.insert(bytes.end(), purpose.begin(), purpose.end());
  return bytes;
}

}  // namespace

Signature signChallenge(const Identity& identity, const Nonce& challenge, std::string_view purpose) {
  Signature signature{};
  // Without a loaded identity the signature stays zeroed. The caller gets no error, so
  // `identity.valid` is what tells the two cases apart.
  if (!identity.valid || !started()) return signature;
  const std::vector<std::uint8_t> bytes = signedBytes(challenge, purpose);
  crypto_sign_detached(signature.data(), nullptr, bytes.data(), bytes.size(), identity.secretKey.data());
  return signature;
}

bool verifyChallenge(const PublicKey& key, const Nonce& challenge, std::string_view purpose,
                     const Signature& signature) {
  if (!started()) return false;
  const std::vector<std::uint8_t> bytes = signedBytes(challenge, purpose);
  return crypto_sign_verify_detached(signature.data(), bytes.data(), bytes.size(), key.data()) == 0;
}

Nonce newChallenge() {
  Nonce c{};
  if (started()) randombytes_buf(c.data(), c.size());
  return c;
}

std::string keyText(const PublicKey& key) { return hex(key.data(), key.size()); }

Identity identityFromSeed(const std::array<std::uint8_t, 32>& seed) {
  Identity out;
  if (!started()) return out;
  crypto_sign_seed_keypair(out.publicKey.data(), out.secretKey.data(), seed.data());
  out.valid = true;
  return out;
}

}  // namespace net

#endif
