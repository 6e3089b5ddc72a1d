// The online messages: every kind reads back as it was written, and damaged, truncated,
// oversized or out-of-range packets are refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/room_code.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The check is an EXPECT because gtest's ASSERT macros can only be used in functions that return
// nothing. After a failed decode the caller therefore still goes on with whatever is in the
// message.
net::Message read(const Bytes& bytes) {
  net::Message m;
  EXPECT_TRUE(net::decode(bytes.data(), bytes.size(), m));
  return m;
}

// Many values sit at the edge of what a field may hold, so a field written too narrow or a bound
// set one too low shows up here. The tests of refused packets below take the next value up:
// character 9 passes and 10 does not, level 3 passes and 4 does not, music 5 passes and 6 does
// not.
TEST(NetProtocol, EveryMessageReadsBackAsWritten) {
  // The rules value has its top bit set and the name uses characters of several bytes, so neither
  // a signed number nor plain ASCII text would be enough.
  net::Hello hello{net::kProtocolVersion, "0.2.0", 0xDEADBEEF, "ミカ"};
  net::Message m = read(net::encode(hello));
  EXPECT_EQ(m.type, net::MsgType::Hello);
  EXPECT_EQ(m.hello.protocol, hello.protocol);
  EXPECT_EQ(m.hello.gameVersion, "0.2.0");
  EXPECT_EQ(m.hello.rules, 0xDEADBEEFu);
  EXPECT_EQ(m.hello.name, "ミカ");

  m = read(net::encode(net::Refuse{net::Refuse::Version, "0.2.0", "0.3.1"}));
  EXPECT_EQ(m.refuse.why, net::Refuse::Version);
  EXPECT_EQ(m.refuse.hostValue, "0.2.0");
  EXPECT_EQ(m.refuse.guestValue, "0.3.1");
  m = read(net::encode(net::Choice{9, 3, 1}));
  EXPECT_EQ(m.choice.character, 9);
  EXPECT_EQ(m.choice.level, 3);
  EXPECT_EQ(m.choice.confirmed, 1);
  m = read(net::encode(net::HostChoice{2, 3, 5}));
  EXPECT_EQ(m.hostChoice.stage, 2);
  EXPECT_EQ(m.hostChoice.music, 5);

  // The delay is left out of the list, so the 2 expected below is the default of the struct. The
  // longest delay is then sent as well, as the last value that is still accepted.
  net::Start start{7, 0xFFFFFFFF, 99999, {3, 9}, {0, 3}, 100000, 4};
  m = read(net::encode(start));
  EXPECT_EQ(m.start.match, 7u);
  EXPECT_EQ(m.start.seed, 0xFFFFFFFFu);
  EXPECT_EQ(m.start.boardSeed, 99999u);
  EXPECT_EQ(m.start.character[1], 9);
  EXPECT_EQ(m.start.level[1], 3);
  EXPECT_EQ(m.start.lifeMax, 100000u);
  EXPECT_EQ(m.start.music, 4);
  EXPECT_EQ(m.start.delay, 2);
  start.delay = net::kMaxDelay;
  EXPECT_EQ(read(net::encode(start)).start.delay, net::kMaxDelay);

  net::Inputs in;
  in.first = 123456;
  // 64 passes are the most one packet carries. The values use bits 0 to 6 and bits 8 and 9: pass 1
  // gives 0x125, pass 2 gives 0x24A. They do not fit in a byte, so the upper bits must survive the
  // trip too.
  for (int i = 0; i < 64; ++i) in.bits.push_back(static_cast<net::PassBits>(((i * 37) & 0x7F) | ((i % 3) << 8)));
  in.ack = 123400;
  in.current = 123460;
  // The advantage can be negative, so its sign has to come through.
  in.advantage = -5;
  in.stamp = 0xABCDEF;
  in.echo = 0x123456;
  in.echoAge = 65535;
  m = read(net::encode(in));
  EXPECT_EQ(m.inputs.first, in.first);
  EXPECT_EQ(m.inputs.bits, in.bits);
  EXPECT_EQ(m.inputs.ack, in.ack);
  EXPECT_EQ(m.inputs.current, in.current);
  EXPECT_EQ(m.inputs.advantage, -5);
  EXPECT_EQ(m.inputs.stamp, 0xABCDEFu);
  EXPECT_EQ(m.inputs.echo, 0x123456u);
  EXPECT_EQ(m.inputs.echoAge, 65535u);

  m = read(net::encode(net::Check{42, 0x89ABCDEF}));
  EXPECT_EQ(m.check.pass, 42u);
  EXPECT_EQ(m.check.value, 0x89ABCDEFu);
  EXPECT_EQ(read(net::encode(net::Retry{1})).retry.yes, 1);
  EXPECT_EQ(read(net::encode(net::Forfeit{77})).forfeit.pass, 77u);
  EXPECT_EQ(read(net::encode(net::Leave{1})).leave.reason, 1);
  EXPECT_EQ(read(net::encode(net::Desync{88})).desync.pass, 88u);

  // The sequence number is the largest of 32 bits, the stamp the largest of 24 and the echo's age
  // the largest of 16. A loss of 1000 per mille, meaning everything was lost, is the highest
  // accepted.
  net::Probe probe{0xFFFFFFFF, 0xFFFFFF, 0x000001, 65535, 243, 38, 1000, 256, 14, 6, 1};
  m = read(net::encode(probe));
  EXPECT_EQ(m.type, net::MsgType::Probe);
  EXPECT_EQ(m.probe.seq, 0xFFFFFFFFu);
  EXPECT_EQ(m.probe.stamp, 0xFFFFFFu);
  EXPECT_EQ(m.probe.echo, 1u);
  EXPECT_EQ(m.probe.echoAge, 65535u);
  EXPECT_EQ(m.probe.rttMs, 243u);
  EXPECT_EQ(m.probe.jitterMs, 38u);
  EXPECT_EQ(m.probe.lossPermille, 1000u);
  EXPECT_EQ(m.probe.samples, 256u);
  EXPECT_EQ(m.probe.reach, 14);
  EXPECT_EQ(m.probe.delay, 6);
  EXPECT_EQ(m.probe.fixed, 1);
  m = read(net::encode(net::Delay{900, 5}));
  EXPECT_EQ(m.type, net::MsgType::Delay);
  EXPECT_EQ(m.delay.pass, 900u);
  EXPECT_EQ(m.delay.delay, 5);
}

// The limit counts bytes, not characters: of three characters with three bytes each, a limit of 7
// keeps two, which take 6 bytes, because the third would need 9. Invalid bytes are dropped one by
// one and the good text after them is kept.
TEST(NetProtocol, TextIsCutToWholeCharactersAndControlsAreDropped) {
  EXPECT_EQ(net::cleanText("a\nb\tc\x7f", 10), "abc");
  EXPECT_EQ(net::cleanText("あいう", 7), "あい");         // three bytes each
  EXPECT_EQ(net::cleanText("x\xE3\x81", 10), "x");        // a character cut short
  EXPECT_EQ(net::cleanText("\xC0\xAF\xFFok", 10), "ok");  // an overlong form and a stray byte
}

// Most cases start from a valid packet or a short handwritten one and break a single rule, so that
// a refusal points to that rule. When the layout of a message changes, the handwritten bytes must
// change with it, or they would be refused for another reason than the one they name.
TEST(NetProtocol, DamagedPacketsAreRefusedWhole) {
  net::Inputs in;
  in.first = 5;
  in.bits = {1, 2, 3};
  const Bytes inputs = net::encode(in);
  const Bytes choice = net::encode(net::Choice{1, 2, 0});
  const Bytes hello = net::encode(net::Hello{1, "0.2.0", 5, "name"});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The first byte is the message's type. Numbers follow with seven bits a byte, the lowest first,
  // and the top bit set when more follow: 0xE9, 0x07 is 105 + 7 * 128 = 1001, one above the
  // highest loss. Five such bytes are enough for 32 bits, so a sixth is refused even when the
  // value is zero, and so is a fifth byte with bits past the 32nd. The button value 0x80, 0x20 is
  // 4096.
  std::vector<Case> cases = {
      {"empty", {}},
      {"unknown type", {0xEE, 0, 0}},
      {"type zero", {0}},
      {"a refusal without a reason", {static_cast<std::uint8_t>(net::MsgType::Refuse), 0, 0, 0}},
      {"a refusal with an unknown reason",
       {static_cast<std::uint8_t>(net::MsgType::Refuse), static_cast<std::uint8_t>(net::Refuse::Last + 1), 0, 0}},
      {"choice cut short", Bytes(choice.begin(), choice.end() - 1)},
      {"choice with a byte after its end",
       [&] {
         // The packet is a whole, valid choice up to the added byte; decoding must use up every
         // byte, not just find enough of them.
         Bytes b = choice;
         b.push_back(0);
         return b;
       }()},
      {"character out of range", {static_cast<std::uint8_t>(net::MsgType::Choice), 10, 0, 0}},
      {"level out of range", {static_cast<std::uint8_t>(net::MsgType::Choice), 0, 4, 0}},
      {"music out of range", {static_cast<std::uint8_t>(net::MsgType::HostChoice), 0, 0, 6}},
      {"inputs cut short", Bytes(inputs.begin(), inputs.end() - 2)},
      {"more inputs than a packet carries", {static_cast<std::uint8_t>(net::MsgType::Inputs), 0, 65}},
      {"a number of six bytes", {static_cast<std::uint8_t>(net::MsgType::Forfeit), 0x80, 0x80, 0x80, 0x80, 0x80, 0}},
      {"a number past 32 bits", {static_cast<std::uint8_t>(net::MsgType::Forfeit), 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"a button value beyond its bits", {static_cast<std::uint8_t>(net::MsgType::Inputs), 0, 1, 0x80, 0x20}},
      {"a text longer than its packet", Bytes(hello.begin(), hello.begin() + 4)},
      {"a name with a control character",
       [] {
         // The name comes last in the packet, so its final letter can be replaced in place. The
         // length before it still fits, which leaves the control character as the only reason to
         // refuse.
         Bytes b = net::encode(net::Hello{1, "v", 5, "ab"});
         b[b.size() - 1] = '\n';
         return b;
       }()},
      {"oversized", Bytes(net::kMaxPacket + 1, 0x01)},
      {"a delay change beyond the longest delay",
       {static_cast<std::uint8_t>(net::MsgType::Delay), 5, static_cast<std::uint8_t>(net::kMaxDelay + 1)}},
      {"a start without its delay",
       [] {
         // The delay is the last byte of a start, so dropping one byte removes exactly that field.
         // The next case overwrites the same byte.
         const Bytes b = net::encode(net::Start{});
         return Bytes(b.begin(), b.end() - 1);
       }()},
      {"a start with a delay beyond the longest",
       [] {
         Bytes b = net::encode(net::Start{});
         b.back() = static_cast<std::uint8_t>(net::kMaxDelay + 1);
         return b;
       }()},
      {"a probe with a loss above 1000 per mille",
       {static_cast<std::uint8_t>(net::MsgType::Probe), 0, 0, 0, 0, 0, 0, 0xE9, 0x07, 0, 255, 0, 0}},
      {"a probe whose fixed flag is not 0 or 1",
       [] {
         // The fixed flag is the last byte of a probe. Adding a field after it would make this
         // case overwrite something else.
         Bytes b = net::encode(net::Probe{});
         b.back() = 2;
         return b;
       }()},
  };
  // The passes of an inputs packet must not run past the counter's end.
  {
    net::Inputs late;
    // The first pass has the highest number there is, so the second would wrap round to 0. The
    // packet can still be encoded; the check is made on reading.
    late.first = 0xFFFFFFFF;
    late.bits = {0, 0};
    cases.push_back({"passes past the counter's end", net::encode(late)});
  }
  for (const Case& c : cases) {
    net::Message m;
    EXPECT_FALSE(net::decode(c.bytes.data(), c.bytes.size(), m)) << c.what;
  }
}

// What the match server and the games say to each other: read back, and refused when a count,
// a pass or a range does not hold.
TEST(NetProtocol, ServerMessagesReadBackAndTheirBoundsHold) {
  net::Message m = read(net::encode(net::Meet{net::Meet::Watch, "CAFE", "ミカ"}));
  EXPECT_EQ(m.meet.role, net::Meet::Watch);
  EXPECT_EQ(m.meet.code, "CAFE");
  EXPECT_EQ(m.meet.name, "ミカ");
  m = read(net::encode(net::Room{"HJKL", 2, 1}));
  EXPECT_EQ(m.room.code, "HJKL");
  EXPECT_EQ(m.room.seat, 2);
  EXPECT_EQ(m.room.paired, 1);
  m = read(net::encode(net::Site{1, 1}));
  EXPECT_EQ(m.type, net::MsgType::Site);
  EXPECT_EQ(m.site.web, 1);
  EXPECT_EQ(m.site.secure, 1);
  m = read(net::encode(net::Redirect{"127.0.0.2", 7733}));
  EXPECT_EQ(m.redirect.host, "127.0.0.2");
  EXPECT_EQ(m.redirect.port, 7733);
  // The bits of both players start at the same pass, so the three values on each side belong to
  // passes 600 to 602.
  net::Watch watch;
  watch.first = 600;
  watch.bits[0] = {1, 2, 0x17F};
  watch.bits[1] = {4, 5, 6};
  m = read(net::encode(watch));
  EXPECT_EQ(m.watch.first, 600u);
  EXPECT_EQ(m.watch.bits[0], watch.bits[0]);
  EXPECT_EQ(m.watch.bits[1], watch.bits[1]);
  net::Record record;
  record.match = 3;
  record.first = 60;
  // Three values from pass 60 on make this a record of passes 60, 61 and 62, and the seeds and
  // checks must lie among them. Two seeds may share a pass, as at 60, but their passes must not go
  // down. The negative seed and final life test the sign, and 2 is the highest end accepted.
  record.held = {0x3FFF, 0, 0x81};
  record.seeds = {{60, 9999}, {60, 17}, {62, -4}};
  record.checks = {{61, 0xCAFEF00D}};
  record.finalScore[1] = 1234;
  record.finalLife[0] = -20;
  record.lastCheck = 77;
  record.end = 2;
  m = read(net::encode(record));
  EXPECT_EQ(m.record.match, 3u);
  EXPECT_EQ(m.record.first, 60u);
  EXPECT_EQ(m.record.held, record.held);
  ASSERT_EQ(m.record.seeds.size(), 3u);
  EXPECT_EQ(m.record.seeds[2].value, -4);
  ASSERT_EQ(m.record.checks.size(), 1u);
  EXPECT_EQ(m.record.checks[0].value, 0xCAFEF00Du);
  EXPECT_EQ(m.record.finalScore[1], 1234);
  EXPECT_EQ(m.record.finalLife[0], -20);
  EXPECT_EQ(m.record.lastCheck, 77u);
  EXPECT_EQ(m.record.end, 2);

  // Each call changes a copy of the valid record and encodes that, so the record itself stays good
  // and every case differs from it by its one change.
  const auto recordWith = [&](auto change) {
    net::Record r = record;
    change(r);
    return net::encode(r);
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The bounds are again tried one step outside: a code of seven letters where six are the most,
  // seat 3 after the accepted 2, port 0, and 0x80, 0x80, 0x04, which is 4 * 16384 = 65536. For the
  // record, 59 and 63 lie just outside its passes 60 to 62, and without any passes no seed can
  // belong to it.
  const std::vector<Case> cases = {
      {"a role that is none", {static_cast<std::uint8_t>(net::MsgType::Meet), net::Meet::Quick + 1, 0, 0}},
      {"a code longer than a code",
       {static_cast<std::uint8_t>(net::MsgType::Meet), 0, 7, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 0}},
      {"a seat past the viewers'", {static_cast<std::uint8_t>(net::MsgType::Room), 0, 3, 0}},
      {"a web folder flag that is no flag", {static_cast<std::uint8_t>(net::MsgType::Site), 2, 0}},
      {"a site without its secure flag", {static_cast<std::uint8_t>(net::MsgType::Site), 1}},
      {"a redirect without a port", {static_cast<std::uint8_t>(net::MsgType::Redirect), 1, 'a', 0}},
      {"a redirect past the last port", {static_cast<std::uint8_t>(net::MsgType::Redirect), 1, 'a', 0x80, 0x80, 0x04}},
      {"more watched passes than a packet carries", {static_cast<std::uint8_t>(net::MsgType::Watch), 0, 65}},
      {"a seed before its piece", recordWith([](net::Record& r) { r.seeds[0].pass = 59; })},
      {"a seed after its piece", recordWith([](net::Record& r) { r.seeds[2].pass = 63; })},
      {"seeds out of order", recordWith([](net::Record& r) { r.seeds[1].pass = 62, r.seeds[2].pass = 61; })},
      {"two checks of one pass", recordWith([](net::Record& r) {
         // Seeds may share a pass, but checks may not: each pass has at most one value to compare.
         r.checks = {{61, 1}, {61, 2}};
       })},
      {"a piece's end that is none", recordWith([](net::Record& r) { r.end = 3; })},
      {"a record of no passes with a seed", recordWith([](net::Record& r) { r.held.clear(); })},
  };
  for (const Case& c : cases) {
    net::Message bad;
    EXPECT_FALSE(net::decode(c.bytes.data(), c.bytes.size(), bad)) << c.what;
  }
}

// Case, spaces and dashes do not matter, and the result is in capitals. Four and six letters are
// accepted, three and seven are not. OBIS has a good length and is refused for its letters, and a
// zero is refused rather than read as a letter. Whatever is no code gives an empty string.
TEST(NetProtocol, RoomCodesAreReadAsTypedWithoutLettersTakenForOthers) {
  const std::pair<const char*, const char*> cases[] = {
      {"CAFE", "CAFE"}, {"cafe", "CAFE"}, {"ca-fe", "CAFE"}, {" c a f e ", "CAFE"}, {"HJKLMN", "HJKLMN"},
      {"CAF", ""},      {"CAFEHJK", ""},  {"CAF0", ""},      {"OBIS", ""},          {"", ""},
  };
  // Reading a made code must give it back unchanged, also for the smallest and the largest number
  // it can be made from.
  for (const auto& [typed, code] : cases) EXPECT_EQ(net::normaliseCode(typed), code) << typed;
  // Made codes are codes.
  for (std::uint64_t r : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 123456789ull})
    EXPECT_EQ(net::normaliseCode(net::codeFrom(r)), net::codeFrom(r));
}

// The scheme follows the secure flag, and the port is written out even where it is the usual one
// for https. A bare IPv6 address gets brackets, since its own colons could not be told from the
// one before the port; one that already has them is left alone. Watching changes only the name of
// the parameter.
TEST(NetProtocol, RoomLinksNameTheServerReachedAndTheRoom) {
  struct Case {
    const char* address;
    bool secure, watch;
    const char* link;
  };
  const Case cases[] = {
      {"play.example.org:7733", false, false, "http://play.example.org:7733/?room=CAFE"},
      {"127.0.0.1:443", true, true, "https://127.0.0.1:443/?watch=CAFE"},
      {"::1:7733", false, false, "http://[::1]:7733/?room=CAFE"},
      {"[::1]:7733", false, false, "http://[::1]:7733/?room=CAFE"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(net::roomWebLink(c.address, c.secure, "CAFE", c.watch), c.link) << c.address;
  // Without a room code there is no link, just as there is none without an address.
  EXPECT_EQ(net::roomWebLink("a:1", false, "", false), "");
}

}  // namespace
