// The online messages: every kind reads back as it was written, and damaged, truncated,
// oversized or out-of-range packets are refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/protocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

net::Message read(const Bytes& bytes) {
  net::Message m;
  EXPECT_TRUE(net::decode(bytes.data(), bytes.size(), m));
  return m;
}

TEST(NetProtocol, EveryMessageReadsBackAsWritten) {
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

  net::Start start{7, 0xFFFFFFFF, 99999, {3, 9}, {0, 3}, 100000, 4};
  m = read(net::encode(start));
  EXPECT_EQ(m.start.match, 7u);
  EXPECT_EQ(m.start.seed, 0xFFFFFFFFu);
  EXPECT_EQ(m.start.boardSeed, 99999u);
  EXPECT_EQ(m.start.character[1], 9);
  EXPECT_EQ(m.start.level[1], 3);
  EXPECT_EQ(m.start.lifeMax, 100000u);
  EXPECT_EQ(m.start.music, 4);

  net::Inputs in;
  in.first = 123456;
  for (int i = 0; i < 64; ++i) in.bits.push_back(static_cast<net::PassBits>(((i * 37) & 0x7F) | ((i % 3) << 8)));
  in.ack = 123400;
  in.current = 123460;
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
}

TEST(NetProtocol, TextIsCutToWholeCharactersAndControlsAreDropped) {
  EXPECT_EQ(net::cleanText("a\nb\tc\x7f", 10), "abc");
  EXPECT_EQ(net::cleanText("あいう", 7), "あい");         // three bytes each
  EXPECT_EQ(net::cleanText("x\xE3\x81", 10), "x");        // a character cut short
  EXPECT_EQ(net::cleanText("\xC0\xAF\xFFok", 10), "ok");  // an overlong form and a stray byte
}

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
  std::vector<Case> cases = {
      {"empty", {}},
      {"unknown type", {0xEE, 0, 0}},
      {"type zero", {0}},
      {"a refusal without a reason", {static_cast<std::uint8_t>(net::MsgType::Refuse), 0, 0, 0}},
      {"a refusal with an unknown reason", {static_cast<std::uint8_t>(net::MsgType::Refuse), 9, 0, 0}},
      {"choice cut short", Bytes(choice.begin(), choice.end() - 1)},
      {"choice with a byte after its end",
       [&] {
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
         Bytes b = net::encode(net::Hello{1, "v", 5, "ab"});
         b[b.size() - 1] = '\n';
         return b;
       }()},
      {"oversized", Bytes(net::kMaxPacket + 1, 0x01)},
  };
  // The passes of an inputs packet must not run past the counter's end.
  {
    net::Inputs late;
    late.first = 0xFFFFFFFF;
    late.bits = {0, 0};
    cases.push_back({"passes past the counter's end", net::encode(late)});
  }
  for (const Case& c : cases) {
    net::Message m;
    EXPECT_FALSE(net::decode(c.bytes.data(), c.bytes.size(), m)) << c.what;
  }
}

}  // namespace
