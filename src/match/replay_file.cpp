/*
 * Converts a game's recording to and from the compressed replay file and rebuilds the button
 * counts from it. Recording::append reduces each pass to a mask of held buttons plus the counts
 * the mask cannot predict, and ButtonReader::next repeats that prediction to restore them, so both
 * depend on expectedCount. encode writes the body in the order decodeBody reads it, then
 * compresses it and fills in the header. decode checks the header, sizes and checksum before it
 * uncompresses the body and hands it to decodeBody.
 */
#include "match/replay_file.h"

#include <zlib.h>

#include <cstring>

namespace replay {

namespace {

constexpr char kMagic[8] = {'K', 'U', 'B', 'E', 'L', 'O', 'R', 'P'};

// Overwrites bytes in place, so the vector must already reach past at + 1.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
// shifted by 24 would not fit.
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Stores seven bits per byte, lowest first, with the high bit set when more follow: 300 becomes
// 0xAC 0x02.
struct Writer {
  std::vector<std::uint8_t> bytes;
  void number(std::uint64_t v) {
    // The body runs at least once, so zero still takes one byte.
    do {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      if (v) b |= 0x80;
      bytes.push_back(b);
    } while (v);
  }
  // Interleaves the signs so that small negative values stay short: 0, -1, 1, -2 become 0, 1, 2,
  // 3. The shift by 63 gives all ones for a negative value, which flips the doubled bits.
  void signedNumber(std::int64_t v) {
    number((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
};

// Reads numbers from the body; any read past the end or any number too large for its field
// marks the reader failed, and every later read gives 0.
struct Reader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool failed = false;

  std::uint64_t number() {
    std::uint64_t v = 0;
    // Shifts 0 to 63 allow ten bytes. A tenth byte that still announces another, or the end of the
    // data, leads to the failure below.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at == end) break;
      const std::uint8_t b = *at++;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    failed = true;
    return 0;
  }
  // The limit is inclusive. Once failed is set it stays set, so callers can read several fields
  // and test it afterwards.
  std::uint32_t unsigned32(std::uint64_t limit = 0xFFFFFFFFu) {
    const std::uint64_t v = number();
    if (v > limit) failed = true;
    return failed ? 0 : static_cast<std::uint32_t>(v);
  }
  std::int32_t signed32() {
    const std::uint64_t z = number();
    // Undoes the writer's interleaving: 5 gives 2 ^ -1 = -3.
    const std::int64_t v = static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
    if (v < INT32_MIN || v > INT32_MAX) failed = true;
    return failed ? 0 : static_cast<std::int32_t>(v);
  }
};

// Player 2's bits start at 7, so that player's decide button (4) is bit 11.
std::uint32_t heldMask(const PassButtons& p) {
  std::uint32_t mask = 0;
  for (int player = 0; player < 2; ++player)
    for (int b = 0; b < kButtons; ++b)
      if (p.count[player][b] != 0) mask |= 1u << (player * kButtons + b);
  return mask;
}

// The count a button would have if it simply went on being held or released.
std::int32_t expectedCount(bool held, std::int32_t previous) {
  if (!held) return 0;
  // Stays at the maximum instead of overflowing; recording and playback share this rule, so they
  // agree there too.
  return previous == INT32_MAX ? INT32_MAX : previous + 1;
}

// CRC-32 of the header's version, flags and sizes and of the compressed body as stored, so
// that no byte of the file can change unnoticed (not even the padding bits of the stream).
std::uint32_t checksum(const std::uint8_t* file, std::size_t packedSize) {
  // Twelve bytes from offset 8 end at 19, just before the stored checksum, which cannot cover
  // itself.
  uLong crc = crc32(0L, file + 8, 12);
  crc = crc32(crc, file + kHeaderSize, static_cast<uInt>(packedSize));
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

void Recording::append(const PassButtons& buttons, PassButtons& previous) {
  // The size before the push is the index of the pass being added.
  const auto pass = static_cast<std::uint32_t>(held.size());
  held.push_back(static_cast<std::uint16_t>(heldMask(buttons)));
  for (int player = 0; player < 2; ++player)
    for (int b = 0; b < kButtons; ++b) {
      const std::int32_t count = buttons.count[player][b];
      // After a count of 5, a 6 is predicted and costs nothing, while a 1 is stored as an odd
      // count. A count of 0 matches the prediction every time, as its mask bit is clear.
      if (count != expectedCount(count != 0, previous.count[player][b]))
        odds.push_back({pass, static_cast<std::uint32_t>(player * 8 + b), count});
    }
  previous = buttons;
}

PassButtons ButtonReader::next() {
  PassButtons p{};
  // Past the last recorded pass no button is held.
  const std::uint32_t mask = pass_ < recording_.held.size() ? recording_.held[pass_] : 0u;
  for (int player = 0; player < 2; ++player)
    for (int b = 0; b < kButtons; ++b)
      p.count[player][b] = expectedCount(((mask >> (player * kButtons + b)) & 1u) != 0, previous_.count[player][b]);
  // Relies on odds being in pass order: an entry for an earlier pass would stop the later ones
  // from being applied.
  while (odd_ < recording_.odds.size() && recording_.odds[odd_].pass == pass_) {
    const OddCount& o = recording_.odds[odd_++];
    p.count[o.slot / 8][o.slot % 8] = o.count;
  }
  // Keeps the corrected counts, as append does, so an odd count of 1 is followed by a predicted 2.
  previous_ = p;
  ++pass_;
  return p;
}

std::vector<std::uint8_t> encode(const Recording& r) {
  Writer w;
  const Setup& s = r.setup;
  // decodeBody reads these fields in the same order; a change here needs the same change there.
  for (std::int32_t v :
       {s.mode, s.difficulty[0], s.difficulty[1], s.character[0], s.character[1], s.lifeMax[0], s.lifeMax[1], s.life[0],
        s.life[1], s.musicPair, s.seed[0], s.seed[1], s.stageBest, s.endlessBest})
    w.signedNumber(v);
  // Written ahead of the lists because the decoder derives their size limits from it.
  w.number(r.passes());
  w.number(r.seeds.size());
  for (const SeedEvent& e : r.seeds) {
    w.number(e.pass);
    w.signedNumber(e.value);
  }
  // Runs of passes with the same buttons held.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  // Passes with an unchanged mask share one entry: 300 passes with nothing held become the single
  // run (0, 300).
  for (std::uint16_t mask : r.held) {
    if (!runs.empty() && runs.back().first == mask)
      ++runs.back().second;
    else
      runs.emplace_back(mask, 1);
  }
  w.number(runs.size());
  for (auto [mask, length] : runs) {
    w.number(mask);
    w.number(length);
  }
  w.number(r.odds.size());
  for (const OddCount& o : r.odds) {
    w.number(o.pass);
    w.number(o.slot);
    w.signedNumber(o.count);
  }
  w.number(r.checks.size());
  for (const Check& c : r.checks) {
    w.number(c.pass);
    w.number(c.value);
  }
  for (std::int32_t v : {r.finalScore[0], r.finalScore[1], r.finalLife[0], r.finalLife[1]}) w.signedNumber(v);

  const std::vector<std::uint8_t>& body = w.bytes;
  // This is zlib's worst case, so the output fits; compress2 then puts the real size in packedSize
  // and the buffer is cut to it. An empty result tells the caller that compression failed.
  uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
  std::vector<std::uint8_t> out(kHeaderSize + packedSize);
  if (compress2(out.data() + kHeaderSize, &packedSize, body.data(), static_cast<uLong>(body.size()), 9) != Z_OK)
    return {};
  out.resize(kHeaderSize + packedSize);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  put16(out, 8, kFormatVersion);
  put16(out, 10, static_cast<std::uint32_t>((r.newBest ? 1u : 0u) | (r.unfinished ? 2u : 0u)));
  put32(out, 12, static_cast<std::uint32_t>(packedSize));
  put32(out, 16, static_cast<std::uint32_t>(body.size()));
  // Comes last because the checksum covers the version, flags and sizes written above.
  put32(out, 20, checksum(out.data(), packedSize));
  return out;
}

bool decode(const std::uint8_t* data, std::size_t size, Recording& out, std::string& error) {
  out = Recording{};
  // The size test comes first, so the comparison and the header reads below stay inside the data.
  if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
    error = "not a replay file";
    return false;
  }
  const std::uint32_t version = get16(data + 8);
  if (version != kFormatVersion) {
    error = "replay format version " + std::to_string(version) + " is not known to this game";
    return false;
  }
  const std::uint32_t packedSize = get32(data + 12);
  const std::uint32_t bodySize = get32(data + 16);
  // Must match before the checksum runs, which reads packedSize bytes after the header.
  if (packedSize != size - kHeaderSize) {
    error =
        size - kHeaderSize < packedSize ? "the replay file is cut short" : "the replay file has bytes after its end";
    return false;
  }
  // Checked before the buffer of that size is allocated.
  if (bodySize == 0 || bodySize > kMaxBodyBytes) {
    error = "the replay file is damaged (impossible body size)";
    return false;
  }
  if (checksum(data, packedSize) != get32(data + 20)) {
    error = "the replay file is damaged (its check value does not match)";
    return false;
  }
  std::vector<std::uint8_t> body(bodySize);
  uLongf unpacked = bodySize;
  if (uncompress(body.data(), &unpacked, data + kHeaderSize, packedSize) != Z_OK || unpacked != bodySize) {
    error = "the replay file is damaged (its contents do not check out)";
    return false;
  }
  // A failure in here can leave out partly filled, so its contents count only when decode returns
  // true.
  if (!decodeBody(body.data(), body.size(), out, error)) return false;
  // The flags are set after decodeBody, which resets out when it starts.
  out.newBest = (get16(data + 10) & 1u) != 0;
  out.unfinished = (get16(data + 10) & 2u) != 0;
  return true;
}

bool decodeBody(const std::uint8_t* data, std::size_t size, Recording& out, std::string& error) {
  out = Recording{};
  Reader in{data, data + size};
  Setup& s = out.setup;
  for (std::int32_t* v :
       {&s.mode, &s.difficulty[0], &s.difficulty[1], &s.character[0], &s.character[1], &s.lifeMax[0], &s.lifeMax[1],
        &s.life[0], &s.life[1], &s.musicPair, &s.seed[0], &s.seed[1], &s.stageBest, &s.endlessBest})
    *v = in.signed32();
  const std::uint32_t passes = in.unsigned32(kMaxPasses);
  const auto damaged = [&](const char* what) {
    error = std::string("the replay file is damaged (") + what + ")";
    return false;
  };
  if (in.failed) return damaged("setup");

  // Every list is bounded by what the passes allow, so a damaged count cannot ask for more.
  const std::uint32_t seedCount = in.unsigned32(passes + 1u);
  std::uint32_t lastPass = 0;
  for (std::uint32_t i = 0; i < seedCount && !in.failed; ++i) {
    const std::uint32_t pass = in.unsigned32(passes);
    const std::int32_t value = in.signed32();
    // Several seeds may share a pass, but passes may not go back. A recording of zero passes still
    // admits an entry at pass 0.
    if (pass < lastPass || (passes > 0 && pass >= passes)) return damaged("seed order");
    lastPass = pass;
    out.seeds.push_back({pass, value});
  }
  if (in.failed) return damaged("seeds");

  std::vector<std::uint16_t>& masks = out.held;
  masks.reserve(passes);
  const std::uint32_t runCount = in.unsigned32(passes);
  for (std::uint32_t i = 0; i < runCount && !in.failed; ++i) {
    const std::uint32_t mask = in.unsigned32((1u << (2 * kButtons)) - 1);
    // The limit shrinks to the passes still uncovered: with 100 passes and 60 filled, a run may be
    // 40 at most, so masks cannot grow past the total.
    const std::uint32_t length = in.unsigned32(passes - static_cast<std::uint32_t>(masks.size()));
    if (length == 0) return damaged("empty run");
    masks.insert(masks.end(), length, static_cast<std::uint16_t>(mask));
  }
  // The runs must cover every pass exactly, as the odd counts below index masks by pass.
  if (in.failed || masks.size() != passes) return damaged("button runs");

  // Fourteen is two players times seven buttons, one odd count for each button on each pass.
  const std::uint32_t oddCount = in.unsigned32(passes * 14u);
  lastPass = 0;
  for (std::uint32_t i = 0; i < oddCount && !in.failed; ++i) {
    const std::uint32_t pass = in.unsigned32(passes);
    const std::uint32_t slot = in.unsigned32(15);
    const std::int32_t count = in.signed32();
    // Slots step by 8 per player but only 7 are buttons, so slots 7 and 15 are refused.
    if (pass >= passes || pass < lastPass || slot % 8 >= kButtons) return damaged("odd counts");
    // Converts the slot to its mask bit: slot 9 is player 2's button 1, bit 1 * 7 + 1 = 8. A
    // nonzero count needs that bit set and a zero count needs it clear.
    if ((count != 0) != (((masks[pass] >> (slot / 8 * kButtons + slot % 8)) & 1u) != 0))
      return damaged("a count that disagrees with its button");
    lastPass = pass;
    out.odds.push_back({pass, slot, count});
  }
  if (in.failed) return damaged("odd counts");

  // One check per interval plus two spare: 600 passes allow 600 / 60 + 2 = 12.
  const std::uint32_t checkCount = in.unsigned32(passes / kCheckInterval + 2u);
  lastPass = 0;
  for (std::uint32_t i = 0; i < checkCount && !in.failed; ++i) {
    const std::uint32_t pass = in.unsigned32(passes);
    const std::uint32_t value = in.unsigned32();
    if (pass < lastPass || (passes > 0 && pass >= passes)) return damaged("check order");
    lastPass = pass;
    out.checks.push_back({pass, value});
  }
  for (std::int32_t* v : {&out.finalScore[0], &out.finalScore[1], &out.finalLife[0], &out.finalLife[1]})
    *v = in.signed32();
  if (in.failed) return damaged("checks");
  // The body must be used up exactly; leftover bytes mean that the counts and the data disagree.
  if (in.at != in.end) return damaged("bytes after the end");
  return true;
}

}  // namespace replay
