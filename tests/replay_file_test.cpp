// The replay file: what goes in comes back, and a damaged, cut or foreign file is refused
// with a reason instead of being played.
#include "match/replay_file.h"

#include <gtest/gtest.h>

namespace {

// Encodes recordings, decodes them again and compares the results field by field and pass by pass,
// then hands decode altered, shortened, lengthened and foreign bytes that it must refuse. The
// recording built here feeds both the round trip and the damage test. It holds the awkward values:
// negative numbers, checks with the top bit set and counts that jump. The loop never assigns
// previous itself, so a held count climbs past 1 only because append carries p over into it.
replay::Recording sample() {
  replay::Recording r;
  r.newBest = true;
  r.setup = replay::Setup{3, {1, 3}, {4, 9}, {50000, 75000}, {50000, 75000}, 2, {12345, 12345}, 777, -1};
  replay::PassButtons previous{};
  for (int pass = 0; pass < 700; ++pass) {
    replay::PassButtons p{};
    p.count[0][2] = (pass / 10) % 2 ? previous.count[0][2] + 1 : 0;  // down held ten passes of twenty
    p.count[1][4] = pass % 50 == 7 ? 1 : 0;                          // player 2 presses decide
    if (pass == 300) p.count[0][4] = 41;                             // a count that jumps
    if (pass == 301) p.count[0][4] = 5;
    r.append(p, previous);
  }
  r.seeds = {{0, 4321}, {650, 99}};
  r.checks = {{59, 0xDEADBEEFu}, {119, 7u}, {699, 0xFFFFFFFFu}};
  r.finalScore[0] = 123456789;
  r.finalLife[1] = -5;
  return r;
}

TEST(ReplayFile, RoundTripsEveryFieldAndEveryCount) {
  const replay::Recording in = sample();
  const std::vector<std::uint8_t> bytes = replay::encode(in);
  replay::Recording out;
  std::string error;
  ASSERT_TRUE(replay::decode(bytes.data(), bytes.size(), out, error)) << error;
  EXPECT_TRUE(out.newBest);
  EXPECT_EQ(out.setup.character[1], 9);
  EXPECT_EQ(out.setup.endlessBest, -1);
  EXPECT_EQ(out.passes(), 700u);
  ASSERT_EQ(out.seeds.size(), 2u);
  EXPECT_EQ(out.seeds[1].value, 99);
  ASSERT_EQ(out.checks.size(), 3u);
  EXPECT_EQ(out.checks[2].value, 0xFFFFFFFFu);
  EXPECT_EQ(out.finalScore[0], 123456789);
  EXPECT_EQ(out.finalLife[1], -5);
  replay::ButtonReader a(in), b(out);
  for (int pass = 0; pass < 700; ++pass) {
    const replay::PassButtons x = a.next(), y = b.next();
    for (int player = 0; player < 2; ++player)
      for (int k = 0; k < replay::kButtons; ++k) ASSERT_EQ(x.count[player][k], y.count[player][k]) << "pass " << pass;
  }
  // A fresh reader skips passes 0 to 299, so the next three reads are passes 300, 301 and 302. The
  // loop above compares two readers with each other; these literal counts also catch a mistake
  // that both would share.
  replay::ButtonReader c(out);
  for (int pass = 0; pass < 300; ++pass) c.next();
  EXPECT_EQ(c.next().count[0][4], 41);
  EXPECT_EQ(c.next().count[0][4], 5);
  EXPECT_EQ(c.next().count[0][4], 0);
}

TEST(ReplayFile, TenMinutesOfPlayTakeAFewKilobytes) {
  replay::Recording r;
  replay::PassButtons previous{};
  for (int pass = 0; pass < 36000; ++pass) {
    replay::PassButtons p{};
    // Something held or pressed every few frames on both sides.
    for (int k = 0; k < 5; ++k) {
      if ((pass / (7 + k)) % 3 == 0) p.count[0][k] = previous.count[0][k] + 1;
      if ((pass / (11 + k)) % 4 == 0) p.count[1][k] = previous.count[1][k] + 1;
    }
    r.append(p, previous);
    // Passes 59, 119 and so on up to 35999 give 600 checks.
    if (pass % 60 == 59)
      r.checks.push_back({static_cast<std::uint32_t>(pass), static_cast<std::uint32_t>(pass * 2654435761u)});
  }
  // 40960 bytes for 36000 passes leaves little more than one byte a pass.
  EXPECT_LT(replay::encode(r).size(), 40u * 1024u);
}

TEST(ReplayFile, EveryFlippedByteAndEveryCutIsRefused) {
  const std::vector<std::uint8_t> good = replay::encode(sample());
  replay::Recording out;
  std::string error;
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::vector<std::uint8_t> bad = good;
    bad[i] ^= 0x10;
    EXPECT_FALSE(replay::decode(bad.data(), bad.size(), out, error)) << "byte " << i;
    EXPECT_FALSE(error.empty());
  }
  for (std::size_t n = 0; n < good.size(); ++n) {
    // The buffer stays whole and just the stated length shrinks, from 0 upwards, so decode has to
    // go by the size it is given.
    EXPECT_FALSE(replay::decode(good.data(), n, out, error)) << "cut at " << n;
  }
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(replay::decode(longer.data(), longer.size(), out, error));
  const char png[] = "\x89PNG\r\n\x1a\n and more bytes of a picture";
  EXPECT_FALSE(replay::decode(reinterpret_cast<const std::uint8_t*>(png), sizeof png, out, error));
  // The wording matters: the headless replay check's test looks for the same words in the
  // program's error output.
  EXPECT_EQ(error, "not a replay file");
}

}  // namespace
