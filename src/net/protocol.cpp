/*
 * Turns message structs into packets and packets back into a Message. A packet is one type byte
 * followed by the fields in a fixed order without names or tags, so an encode overload and its
 * case in decode must be changed together. Encoding cuts or clamps some values to what the other
 * side accepts; decoding repairs nothing and refuses the whole packet when a field is out of
 * range, the data ends early or bytes are left over. Text goes through cleanText on both sides:
 * the writer sends the cleaned form, and the reader accepts only text that is already clean.
 */
#include "net/protocol.h"

#include <algorithm>
#include <climits>

namespace net {

namespace {

// Builds one packet, starting with its type byte. It checks no ranges: a value the decoder would
// refuse must be limited by the encode function or its caller.
class Writer {
 public:
  explicit Writer(MsgType type) { bytes_.push_back(static_cast<std::uint8_t>(type)); }
  // Seven bits a byte, lowest first, with the top bit set on all but the last. 300 becomes AC 02:
  // its low seven bits are 0x2C, marked as 0xAC, and 300 >> 7 is 2. A 32-bit value takes one to
  // five bytes.
  void number(std::uint32_t v) {
    while (v >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(v));
  }
  // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
  // become 0, 1, 2, 3. Sent as plain unsigned numbers, negative values would take five bytes each.
  void signedNumber(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    number((u << 1) ^ static_cast<std::uint32_t>(v >> 31));
  }
  void byte(std::uint8_t v) { bytes_.push_back(v); }
  // No length is written; the reader knows it from the array type of the field.
  template <std::size_t N>
  void raw(const std::array<std::uint8_t, N>& a) {
    bytes_.insert(bytes_.end(), a.begin(), a.end());
  }
  // The length is that of the cleaned text and goes into one byte, so `limit` must not exceed 255.
  void text(const std::string& s, std::size_t limit) {
    const std::string clean = cleanText(s, limit);
    bytes_.push_back(static_cast<std::uint8_t>(clean.size()));
    bytes_.insert(bytes_.end(), clean.begin(), clean.end());
  }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads a packet field by field with a failure that sticks: after the first bad field the later
// reads fail too and yield zeros or empty text. Callers can therefore read a whole message and
// test ok() once, but must test it earlier where a value steers a loop or a further check.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == size_; }
  std::uint32_t number(std::uint32_t limit = 0xFFFFFFFFu) {
    // Five groups of seven bits can carry 35 bits, more than the result holds. The sum is kept in
    // 64 bits so that the limit test sees the excess instead of a wrapped value. A fifth byte that
    // still has its top bit set fails after the loop.
    std::uint64_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (at_ >= size_) return fail();
      const std::uint8_t b = data_[at_++];
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        if (v > limit) return fail();
        return static_cast<std::uint32_t>(v);
      }
    }
    return fail();
  }
  std::int32_t signedNumber(std::int32_t low, std::int32_t high) {
    const std::uint32_t u = number();
    // Undoes the folding: an odd number flips all bits of its half. 5 gives 2 ^ 0xFFFFFFFF, which
    // is -3.
    const auto v = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
    if (!ok_ || v < low || v > high) {
      fail();
      return 0;
    }
    return v;
  }
  // `limit` is inclusive. At the end of the data, or above the limit, it fails and returns 0,
  // which is also a valid value, so ok() must tell them apart.
  std::uint8_t byte(std::uint8_t limit = 0xFF) {
    if (at_ >= size_ || data_[at_] > limit) return static_cast<std::uint8_t>(fail());
    return data_[at_++];
  }
  template <std::size_t N>
  void raw(std::array<std::uint8_t, N>& out) {
    // Compared as the bytes remaining, which cannot overflow because `at_` never passes `size_`.
    // On failure `out` keeps its earlier contents.
    if (size_ - at_ < N) {
      fail();
      return;
    }
    std::copy(data_ + at_, data_ + at_ + N, out.begin());
    at_ += N;
  }
  std::string text(std::size_t limit) {
    const std::size_t n = byte();
    if (!ok_ || n > limit || size_ - at_ < n) {
      fail();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    // Cleaning must change nothing: a control character or a broken UTF-8 sequence fails the
    // packet rather than being dropped.
    if (cleanText(s, limit) != s) fail();
    return s;
  }

 private:
  // Jumping to the end makes later reads find no data. It also makes atEnd() true, so atEnd()
  // means something only together with ok().
  std::uint32_t fail() {
    ok_ = false;
    at_ = size_;
    return 0;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 1;  // past the type byte
  bool ok_ = true;
};

// The length of a whole UTF-8 character starting with `lead`, or 0 when it cannot start one.
std::size_t utf8Length(unsigned char lead) {
  // 0xC0 and 0xC1 would only start overlong forms, and leads above 0xF4 lie beyond Unicode's last
  // code point. Continuation bytes give 0 as well; plain ASCII is handled by the caller.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Keeps printable ASCII and multi-byte characters with well-formed continuation bytes, and drops
// everything else. `limit` counts bytes. Cleaning a cleaned text again with the same limit gives
// the same text, which Reader::text and validName rely on for their comparisons.
std::string cleanText(const std::string& text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    bool keep = c >= 0x20 && c < 0x7F;
    if (c >= 0x80) {
      n = utf8Length(c);
      keep = n > 0 && i + n <= text.size();
      for (std::size_t k = 1; keep && k < n; ++k) keep = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      // Only the bad byte is skipped, so the next one is looked at afresh: in C3 41 the C3 goes
      // and the 'A' stays.
      if (!keep) n = 1;
    }
    if (keep) {
      // Stops at the first character that does not fit and never splits one. With a limit of 3,
      // "aéé" (1 + 2 + 2 bytes) becomes "aé".
      if (out.size() + n > limit) break;
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

std::vector<std::uint8_t> encode(const Hello& m) {
  Writer w(MsgType::Hello);
  w.number(m.protocol);
  w.text(m.gameVersion, kMaxText);
  w.number(m.rules);
  w.text(m.name, kMaxName);
  return w.take();
}

// `why` must not be 0: decode refuses such a packet.
std::vector<std::uint8_t> encode(const Refuse& m) {
  Writer w(MsgType::Refuse);
  w.byte(m.why);
  w.text(m.hostValue, kMaxText);
  w.text(m.guestValue, kMaxText);
  return w.take();
}

std::vector<std::uint8_t> encode(const Choice& m) {
  Writer w(MsgType::Choice);
  w.byte(m.character);
  w.byte(m.level);
  w.byte(m.confirmed);
  return w.take();
}

std::vector<std::uint8_t> encode(const HostChoice& m) {
  Writer w(MsgType::HostChoice);
  w.byte(m.stage);
  w.byte(m.life);
  w.byte(m.music);
  return w.take();
}

// The players' choices are interleaved: character and level of player 0, then those of player 1.
// Apart from the delay nothing is clamped here, so the caller has to stay within the ranges decode
// checks.
std::vector<std::uint8_t> encode(const Start& m) {
  Writer w(MsgType::Start);
  w.number(m.match);
  w.number(m.seed);
  w.number(m.boardSeed);
  for (int i = 0; i < 2; ++i) {
    w.byte(m.character[i]);
    w.byte(m.level[i]);
  }
  w.number(m.lifeMax);
  w.byte(m.music);
  // Clamped because decode refuses a larger delay, and with it the whole start.
  w.byte(m.delay > kMaxDelay ? static_cast<std::uint8_t>(kMaxDelay) : m.delay);
  return w.take();
}

std::vector<std::uint8_t> encode(const Inputs& m) {
  Writer w(MsgType::Inputs);
  w.number(m.first);
  // A longer list loses its tail, not its head, so `first` remains the pass of the first entry
  // sent.
  const std::size_t n = m.bits.size() < kMaxInputsPerPacket ? m.bits.size() : kMaxInputsPerPacket;
  w.number(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) w.number(m.bits[i]);
  w.number(m.ack);
  w.number(m.current);
  w.signedNumber(m.advantage < -99 ? -99 : m.advantage > 99 ? 99 : m.advantage);
  // Stamps are clock values that may wrap, so only the low 24 bits go out: 0x1000005 is sent as 5.
  w.number(m.stamp & 0xFFFFFFu);
  w.number(m.echo & 0xFFFFFFu);
  // An age saturates instead of wrapping: 70000 is sent as 65535, still plainly old, where cutting
  // it to 16 bits would give 4464.
  w.number(m.echoAge > 0xFFFF ? 0xFFFF : m.echoAge);
  return w.take();
}

std::vector<std::uint8_t> encode(const Check& m) {
  Writer w(MsgType::Check);
  w.number(m.pass);
  w.number(m.value);
  return w.take();
}

std::vector<std::uint8_t> encode(const Retry& m) {
  Writer w(MsgType::Retry);
  w.byte(m.yes);
  return w.take();
}

std::vector<std::uint8_t> encode(const Forfeit& m) {
  Writer w(MsgType::Forfeit);
  w.number(m.pass);
  return w.take();
}

std::vector<std::uint8_t> encode(const Leave& m) {
  Writer w(MsgType::Leave);
  w.byte(m.reason);
  return w.take();
}

std::vector<std::uint8_t> encode(const Desync& m) {
  Writer w(MsgType::Desync);
  w.number(m.pass);
  return w.take();
}

std::vector<std::uint8_t> encode(const Probe& m) {
  Writer w(MsgType::Probe);
  // The measured figures saturate at 16 bits, the bound decode sets for them; stamps are masked
  // instead, since they count round.
  auto small = [](std::uint32_t v) { return v > 0xFFFF ? 0xFFFFu : v; };
  w.number(m.seq);
  w.number(m.stamp & 0xFFFFFFu);
  w.number(m.echo & 0xFFFFFFu);
  w.number(small(m.echoAge));
  w.number(small(m.rttMs));
  w.number(small(m.jitterMs));
  w.number(m.lossPermille > 1000 ? 1000 : m.lossPermille);
  w.number(small(m.samples));
  w.byte(m.reach);
  w.byte(m.delay > kMaxDelay ? static_cast<std::uint8_t>(kMaxDelay) : m.delay);
  // Any value other than 0 becomes 1, because decode takes nothing larger.
  w.byte(m.fixed != 0 ? 1 : 0);
  return w.take();
}

std::vector<std::uint8_t> encode(const Delay& m) {
  Writer w(MsgType::Delay);
  w.number(m.pass);
  w.byte(m.delay > kMaxDelay ? static_cast<std::uint8_t>(kMaxDelay) : m.delay);
  return w.take();
}

std::vector<std::uint8_t> encode(const Meet& m) {
  Writer w(MsgType::Meet);
  w.byte(m.role);
  w.text(m.code, kMaxCode);
  w.text(m.name, kMaxName);
  return w.take();
}

std::vector<std::uint8_t> encode(const Room& m) {
  Writer w(MsgType::Room);
  w.text(m.code, kMaxCode);
  w.byte(m.seat);
  w.byte(m.paired);
  return w.take();
}

std::vector<std::uint8_t> encode(const Redirect& m) {
  Writer w(MsgType::Redirect);
  w.text(m.host, kMaxAddress);
  w.number(m.port);
  return w.take();
}

// One count serves both players, so the longer list is cut to the shorter: with 5 and 3 entries
// the count is 3 and six numbers follow, player 0's three before player 1's.
std::vector<std::uint8_t> encode(const Watch& m) {
  Writer w(MsgType::Watch);
  w.number(m.first);
  std::size_t n = std::min(m.bits[0].size(), m.bits[1].size());
  if (n > kMaxInputsPerPacket) n = kMaxInputsPerPacket;
  w.number(static_cast<std::uint32_t>(n));
  for (const auto& player : m.bits)
    for (std::size_t i = 0; i < n; ++i) w.number(player[i]);
  return w.take();
}

// Carries one piece of a match: held buttons from pass `first` on, then the seeds and checks that
// fall within those passes. The lists are cut to their limits but not sorted or filtered; the
// caller must supply them in order and inside the piece, or decode refuses the record.
std::vector<std::uint8_t> encode(const Record& m) {
  Writer w(MsgType::Record);
  w.number(m.match);
  w.number(m.first);
  const std::size_t n = std::min(m.held.size(), kMaxInputsPerPacket);
  w.number(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) w.number(m.held[i]);
  const std::size_t seeds = std::min(m.seeds.size(), kMaxRecordSeeds);
  w.number(static_cast<std::uint32_t>(seeds));
  for (std::size_t i = 0; i < seeds; ++i) {
    w.number(m.seeds[i].pass);
    w.signedNumber(m.seeds[i].value);
  }
  const std::size_t checks = std::min(m.checks.size(), kMaxRecordChecks);
  w.number(static_cast<std::uint32_t>(checks));
  for (std::size_t i = 0; i < checks; ++i) {
    w.number(m.checks[i].pass);
    w.number(m.checks[i].value);
  }
  for (int i = 0; i < 2; ++i) {
    w.signedNumber(m.finalScore[i]);
    w.signedNumber(m.finalLife[i]);
  }
  w.number(m.lastCheck);
  w.byte(m.end);
  return w.take();
}

std::vector<std::uint8_t> encode(const Challenge& m) {
  Writer w(MsgType::Challenge);
  w.raw(m.nonce);
  return w.take();
}

std::vector<std::uint8_t> encode(const Identify& m) {
  Writer w(MsgType::Identify);
  w.raw(m.key);
  w.raw(m.signature);
  return w.take();
}

std::vector<std::uint8_t> encode(const Standing& m) {
  Writer w(MsgType::Standing);
  w.number(m.rating);
  w.number(m.deviation);
  w.number(m.games);
  w.number(m.rank);
  w.number(m.players);
  w.signedNumber(m.change);
  return w.take();
}

std::vector<std::uint8_t> encode(const Ladder& m) {
  Writer w(MsgType::Ladder);
  const std::size_t n = std::min(m.lines.size(), kLadderLines);
  w.number(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // The limit is in bytes: a UTF-8 character takes at most four.
    w.text(m.lines[i].name, kMaxDisplayName * 4);
    w.number(m.lines[i].rating);
    w.number(m.lines[i].games);
  }
  return w.take();
}

std::vector<std::uint8_t> encode(const Paired& m) {
  Writer w(MsgType::Paired);
  w.text(m.host, kMaxAddress);
  w.number(m.port);
  w.text(m.code, kMaxCode);
  return w.take();
}

std::vector<std::uint8_t> encode(const Site& m) {
  Writer w(MsgType::Site);
  w.byte(m.web);
  w.byte(m.secure);
  return w.take();
}

// Tests a display name without changing it. Spaces are allowed inside but not at the ends, and the
// characters refused below are ones with a meaning in HTML or in quoted text.
bool validName(const std::string& name) {
  if (name.empty() || cleanText(name, kMaxDisplayName * 4) != name) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  std::size_t characters = 0;
  for (const char c : name) {
    // Counts characters rather than bytes by passing over continuation bytes (10xxxxxx): "é" has
    // two bytes and counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    switch (c) {
      case '<':
      case '>':
      case '&':
      case '"':
      case '\'':
      case '`':
      case '\\':
        return false;
      default:
        break;
    }
  }
  return characters <= kMaxDisplayName;
}

// Fills only the member of `out` that belongs to the packet's type; the others keep what they
// held. After false, `type` and part of that member may already be overwritten, so nothing in
// `out` should be used.
bool decode(const std::uint8_t* data, std::size_t size, Message& out) {
  if (!data || size == 0 || size > kMaxPacket) return false;
  Reader r(data, size);
  out.type = static_cast<MsgType>(data[0]);
  switch (out.type) {
    case MsgType::Hello:
      out.hello.protocol = r.number();
      out.hello.gameVersion = r.text(kMaxText);
      out.hello.rules = r.number();
      out.hello.name = r.text(kMaxName);
      break;
    case MsgType::Refuse: {
      const std::uint8_t why = r.byte(Refuse::Last);
      // Zero is within the reader's range but names no reason, so it is turned away separately.
      if (why == 0) return false;
      out.refuse.why = static_cast<Refuse::Why>(why);
      out.refuse.hostValue = r.text(kMaxText);
      out.refuse.guestValue = r.text(kMaxText);
      break;
    }
    case MsgType::Choice:
      out.choice.character = r.byte(9);
      out.choice.level = r.byte(3);
      out.choice.confirmed = r.byte(1);
      break;
    case MsgType::HostChoice:
      out.hostChoice.stage = r.byte(2);
      out.hostChoice.life = r.byte(3);
      // The range here is 0 to 5 but only 0 to 4 in Start, so a 5 has to be settled to another
      // value before the match starts.
      out.hostChoice.music = r.byte(5);
      break;
    case MsgType::Start:
      out.start.match = r.number();
      out.start.seed = r.number();
      out.start.boardSeed = r.number(99999);
      for (int i = 0; i < 2; ++i) {
        out.start.character[i] = r.byte(9);
        out.start.level[i] = r.byte(3);
      }
      out.start.lifeMax = r.number(100000000);
      out.start.music = r.byte(4);
      out.start.delay = r.byte(kMaxDelay);
      break;
    case MsgType::Inputs: {
      Inputs& m = out.inputs;
      m.first = r.number();
      // The count is bounded before the loop, which also stops at the first failed read, so a
      // short packet cannot make the list grow. The list is cleared first because a Message may be
      // reused.
      const std::uint32_t n = r.number(kMaxInputsPerPacket);
      m.bits.clear();
      for (std::uint32_t i = 0; i < n && r.ok(); ++i)
        m.bits.push_back(static_cast<PassBits>(r.number(kHeldMask | (kCommandMask << kCommandShift))));
      m.ack = r.number();
      m.current = r.number();
      m.advantage = r.signedNumber(-99, 99);
      m.stamp = r.number(0xFFFFFF);
      m.echo = r.number(0xFFFFFF);
      m.echoAge = r.number(0xFFFF);
      // The passes must not run past the counter's end.
      if (r.ok() && static_cast<std::uint64_t>(m.first) + m.bits.size() > 0xFFFFFFFFull) return false;
      break;
    }
    case MsgType::Check:
      out.check.pass = r.number();
      out.check.value = r.number();
      break;
    case MsgType::Retry:
      out.retry.yes = r.byte(1);
      break;
    case MsgType::Forfeit:
      out.forfeit.pass = r.number();
      break;
    case MsgType::Leave:
      out.leave.reason = r.byte(1);
      break;
    case MsgType::Desync:
      out.desync.pass = r.number();
      break;
    case MsgType::Probe: {
      Probe& m = out.probe;
      m.seq = r.number();
      m.stamp = r.number(0xFFFFFF);
      m.echo = r.number(0xFFFFFF);
      m.echoAge = r.number(0xFFFF);
      m.rttMs = r.number(0xFFFF);
      m.jitterMs = r.number(0xFFFF);
      m.lossPermille = r.number(1000);
      m.samples = r.number(0xFFFF);
      m.reach = r.byte();
      m.delay = r.byte(kMaxDelay);
      m.fixed = r.byte(1);
      break;
    }
    case MsgType::Delay:
      out.delay.pass = r.number();
      out.delay.delay = r.byte(kMaxDelay);
      break;
    case MsgType::Meet:
      out.meet.role = static_cast<Meet::Role>(r.byte(Meet::Quick));
      out.meet.code = r.text(kMaxCode);
      out.meet.name = r.text(kMaxName);
      break;
    case MsgType::Room:
      out.room.code = r.text(kMaxCode);
      out.room.seat = r.byte(2);
      out.room.paired = r.byte(1);
      break;
    case MsgType::Redirect:
      out.redirect.host = r.text(kMaxAddress);
      out.redirect.port = static_cast<std::uint16_t>(r.number(0xFFFF));
      // Both fields are needed to connect. The test waits for ok(), since a failed read also
      // leaves zeros and is refused at the end anyway.
      if (r.ok() && (out.redirect.port == 0 || out.redirect.host.empty())) return false;
      break;
    case MsgType::Watch: {
      Watch& m = out.watch;
      m.first = r.number();
      const std::uint32_t n = r.number(kMaxInputsPerPacket);
      for (auto& player : m.bits) {
        player.clear();
        for (std::uint32_t i = 0; i < n && r.ok(); ++i)
          player.push_back(static_cast<PassBits>(r.number(kHeldMask | (kCommandMask << kCommandShift))));
      }
      // Added in 64 bits so that the sum cannot wrap: first 0xFFFFFFFE with one pass is accepted,
      // with two it is refused.
      if (r.ok() && static_cast<std::uint64_t>(m.first) + n > 0xFFFFFFFFull) return false;
      break;
    }
    case MsgType::Record: {
      Record& m = out.record;
      m.match = r.number();
      m.first = r.number();
      const std::uint32_t n = r.number(kMaxInputsPerPacket);
      m.held.clear();
      for (std::uint32_t i = 0; i < n && r.ok(); ++i) m.held.push_back(static_cast<std::uint16_t>(r.number(0x3FFF)));
      // This has to come before the lists below: it makes sure that `n` was really read and that
      // `m.first + n` fits in 32 bits, which their range checks depend on.
      if (!r.ok() || static_cast<std::uint64_t>(m.first) + n > 0xFFFFFFFFull) return false;
      // Seeds and checks belong to the passes of this piece, in order.
      const std::uint32_t seeds = r.number(kMaxRecordSeeds);
      m.seeds.clear();
      std::uint32_t last = m.first;
      for (std::uint32_t i = 0; i < seeds && r.ok(); ++i) {
        const std::uint32_t pass = r.number();
        const std::int32_t value = r.signedNumber(INT32_MIN, INT32_MAX);
        // With first 100 and 10 passes, only 100 to 109 are allowed, in rising order. Two seeds
        // may share a pass. A piece without passes can carry no seeds.
        if (!r.ok() || pass < last || pass >= m.first + n) return false;
        last = pass;
        m.seeds.push_back({pass, value});
      }
      const std::uint32_t checks = r.number(kMaxRecordChecks);
      m.checks.clear();
      last = m.first;
      for (std::uint32_t i = 0; i < checks && r.ok(); ++i) {
        const std::uint32_t pass = r.number();
        const std::uint32_t value = r.number();
        // Checks must rise strictly, at most one a pass. `last` starts at `m.first`, so the
        // equality test skips the first entry; otherwise a check on the piece's first pass would
        // be refused.
        if (!r.ok() || pass < last || pass >= m.first + n || (i > 0 && pass == last)) return false;
        last = pass;
        m.checks.push_back({pass, value});
      }
      for (int i = 0; i < 2; ++i) {
        m.finalScore[i] = r.signedNumber(INT32_MIN, INT32_MAX);
        m.finalLife[i] = r.signedNumber(INT32_MIN, INT32_MAX);
      }
      m.lastCheck = r.number();
      m.end = r.byte(2);
      break;
    }
    case MsgType::Challenge:
      r.raw(out.challenge.nonce);
      break;
    case MsgType::Identify:
      r.raw(out.identify.key);
      r.raw(out.identify.signature);
      break;
    case MsgType::Standing: {
      Standing& m = out.standing;
      m.rating = r.number(100000);
      m.deviation = r.number(100000);
      m.games = r.number();
      m.rank = r.number();
      m.players = r.number();
      m.change = r.signedNumber(-100000, 100000);
      break;
    }
    case MsgType::Ladder: {
      // More lines than the limit refuse the packet; the encoder cuts its list to the same number.
      const std::uint32_t n = r.number(kLadderLines);
      out.ladder.lines.clear();
      for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        Ladder::Line line;
        line.name = r.text(kMaxDisplayName * 4);
        line.rating = r.number(100000);
        line.games = r.number();
        out.ladder.lines.push_back(std::move(line));
      }
      break;
    }
    case MsgType::Paired:
      out.paired.host = r.text(kMaxAddress);
      out.paired.port = static_cast<std::uint16_t>(r.number(0xFFFF));
      out.paired.code = r.text(kMaxCode);
      // A pairing without a host, port or code could not be followed, so it is refused even though
      // each field reads correctly.
      if (r.ok() && (out.paired.port == 0 || out.paired.host.empty() || out.paired.code.empty())) return false;
      break;
    case MsgType::Site:
      out.site.web = r.byte(1);
      out.site.secure = r.byte(1);
      break;
    // A type byte not handled above is refused, so a new message needs a case here before it can
    // be received.
    default:
      return false;
  }
  // Bytes left after the last field refuse the packet too, so a field appended to a message is not
  // silently ignored by a side that does not know it.
  return r.ok() && r.atEnd();
}

}  // namespace net
