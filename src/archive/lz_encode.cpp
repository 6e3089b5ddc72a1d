// The packer's side of the LZ scheme: hash chains over a 16 MiB window with one step of
// lazy matching, and a cost model that counts the bytes each token takes.
#include <algorithm>
#include <array>
#include <cstring>

#include "archive/lz.h"

namespace archive {
namespace {

constexpr unsigned kMinHashBits = 12;
constexpr unsigned kMaxHashBits = 22;
constexpr std::size_t kMaxChain = 96;      // candidates looked at per position
constexpr std::size_t kGoodEnough = 1024;  // a match this long ends the search early
constexpr std::size_t kSkipAfter = 512;    // literals in a row before positions are skipped
constexpr std::size_t kMaxSkip = 7;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::size_t distanceBytes(std::size_t distance) {
  std::size_t d = distance - 1;
  return d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
}

// Bytes a back-reference token takes: escape, code, the length extension when the
// length does not fit in five bits, and the distance.
std::size_t matchCost(std::size_t length, std::size_t distance) {
  return 2 + (length - kLzMinLength >= 32 ? 1 : 0) + distanceBytes(distance);
}

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
  long gain = 0;  // bytes saved against writing the same bytes as plain ones
};

class Encoder {
 public:
  Encoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    std::size_t window = 1;
    while (window < size && window < kLzMaxDistance) window <<= 1;
    mask_ = window - 1;
    // About one bucket per input byte: chains then hold true repeats rather than hash
    // collisions, whose walks through a large window would miss the cache at every step.
    hashBits_ = kMinHashBits;
    while (hashBits_ < kMaxHashBits && (std::size_t{1} << hashBits_) < size) ++hashBits_;
    head_.assign(std::size_t{1} << hashBits_, kNone);
    prev_.assign(window, kNone);
    std::array<std::size_t, 256> counts{};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    // The rarest byte is the escape: every plain occurrence of it costs a second byte.
    escape_ = static_cast<std::uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
  }

  std::vector<std::uint8_t> run() {
    out_.reserve(kLzHeaderSize + size_ + size_ / 64 + 16);
    out_.resize(kLzHeaderSize);
    std::size_t pos = 0;
    std::size_t misses = 0;
    Match pending = find(pos);
    while (pos < size_) {
      if (pending.gain <= 0) {
        literal(pos);
        insert(pos);
        ++pos;
        // After a long stretch without a match (already compressed data such as PNG or
        // Ogg) look at fewer positions; the stretch ends at the first match found.
        ++misses;
        std::size_t skip = misses < kSkipAfter ? 0 : std::min(kMaxSkip, (misses - kSkipAfter) / 32);
        for (std::size_t i = 0; i < skip && pos < size_; ++i) literal(pos++);
        pending = find(pos);
        continue;
      }
      misses = 0;
      // One step of lazy matching: a better match one byte later wins over this one.
      insert(pos);
      Match next = find(pos + 1);
      if (next.gain > pending.gain + literalCost(pos)) {
        literal(pos);
        ++pos;
        pending = next;
        continue;
      }
      reference(pending);
      for (std::size_t i = 1; i < pending.length; ++i) insert(pos + i);
      pos += pending.length;
      pending = find(pos);
    }
    std::uint32_t decoded = static_cast<std::uint32_t>(size_);
    std::uint32_t whole = static_cast<std::uint32_t>(out_.size());
    std::memcpy(out_.data(), &decoded, 4);
    std::memcpy(out_.data() + 4, &whole, 4);
    out_[8] = escape_;
    return std::move(out_);
  }

 private:
  unsigned hash4(const std::uint8_t* p) const { return (load32(p) * 2654435761u) >> (32 - hashBits_); }

  long literalCost(std::size_t pos) const { return data_[pos] == escape_ ? 2 : 1; }

  void insert(std::size_t pos) {
    if (pos + 4 > size_) return;
    unsigned h = hash4(data_ + pos);
    prev_[pos & mask_] = head_[h];
    head_[h] = static_cast<std::uint32_t>(pos);
  }

  std::size_t matchLength(std::size_t a, std::size_t b, std::size_t limit) const {
    std::size_t n = 0;
    while (n + 8 <= limit) {
      std::uint64_t x, y;
      std::memcpy(&x, data_ + a + n, 8);
      std::memcpy(&y, data_ + b + n, 8);
      if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
      n += 8;
    }
    while (n < limit && data_[a + n] == data_[b + n]) ++n;
    return n;
  }

  Match find(std::size_t pos) const {
    Match best;
    if (pos + kLzMinLength > size_) return best;
    std::size_t limit = std::min(kLzMaxLength, size_ - pos);
    std::uint32_t candidate = head_[hash4(data_ + pos)];
    for (std::size_t chain = 0; chain < kMaxChain && candidate != kNone; ++chain) {
      std::size_t c = candidate;
      // Ring slots are reused, so a link may be stale: it then points forward or too far.
      if (c >= pos || pos - c > kLzMaxDistance) break;
      std::size_t length = load32(data_ + c) == load32(data_ + pos) ? matchLength(c, pos, limit) : 0;
      if (length >= kLzMinLength) {
        std::size_t distance = pos - c;
        long gain = static_cast<long>(length) - static_cast<long>(matchCost(length, distance));
        if (gain > best.gain) best = Match{length, distance, gain};
        if (length >= kGoodEnough || length == limit) break;
      }
      std::uint32_t next = prev_[c & mask_];
      if (next != kNone && next >= c) break;
      candidate = next;
    }
    return best;
  }

  void literal(std::size_t pos) {
    out_.push_back(data_[pos]);
    if (data_[pos] == escape_) out_.push_back(escape_);
  }

  void reference(const Match& m) {
    std::size_t v = m.length - kLzMinLength;
    std::size_t d = m.distance - 1;
    unsigned widthCode = static_cast<unsigned>(distanceBytes(m.distance) - 1);
    unsigned code = static_cast<unsigned>((v & 31) << 3) | (v >= 32 ? 4u : 0u) | widthCode;
    // Codes at or above the escape value are written one higher, so c never equals K.
    out_.push_back(escape_);
    out_.push_back(static_cast<std::uint8_t>(code < escape_ ? code : code + 1));
    if (v >= 32) out_.push_back(static_cast<std::uint8_t>(v >> 5));
    for (unsigned i = 0; i <= widthCode; ++i) out_.push_back(static_cast<std::uint8_t>(d >> (8 * i)));
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t mask_ = 0;
  unsigned hashBits_ = kMinHashBits;
  std::uint8_t escape_ = 0;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;
  std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> lzEncode(const std::uint8_t* data, std::size_t size) { return Encoder(data, size).run(); }

}  // namespace archive
