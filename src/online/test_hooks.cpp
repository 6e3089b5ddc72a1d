// The hooks tests use to run two sides in one process and to make a side differ from a real copy
// of the game.
#include "online/test_hooks.h"

#include <vector>

#include "online/side.h"

using namespace online;

OnlineSide* onlineNewSide() { return new OnlineSide(); }
void onlineDeleteSide(OnlineSide* side) {
  if (g_side == side) g_side = &g_defaultSide;
  delete side;
}
void onlineUseSide(OnlineSide* side) { g_side = side ? side : &g_defaultSide; }
void onlineSetClock(std::int64_t (*clock)()) { g_side->clock = clock; }
const replay::Recording& onlineLastRecording() { return g_side->lastRecording; }
void onlineSetSideBot(int level, const std::vector<bool>& votes) {
  g_side->botLevel = level;
  g_side->botVotes = votes;
}

namespace {
OnlineTestHello g_testHello;
bool g_hasTestHello = false;
std::uint32_t g_testFlip = 0;
}  // namespace

void onlineSetTestHello(const OnlineTestHello& hello) {
  g_testHello = hello;
  g_hasTestHello = true;
}
bool onlineTestHello(OnlineTestHello& out) {
  if (!g_hasTestHello) return false;
  out = g_testHello;
  return true;
}
void onlineSetTestFlipPass(std::uint32_t pass) { g_testFlip = pass; }
std::uint32_t onlineTestFlipPass() { return g_testFlip; }
