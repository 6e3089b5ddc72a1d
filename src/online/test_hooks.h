#pragma once
// Hooks of the online session for tests: two sides in one process over a simulated link on a
// virtual clock, and ways to make a side differ from a real copy of the game. The game itself
// never calls these; the command line reaches the last two for tests of whole programs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {
class Transport;
}

// A side's whole online session; one is in use at a time.
struct OnlineSide;
OnlineSide* onlineNewSide();
void onlineDeleteSide(OnlineSide* side);
void onlineUseSide(OnlineSide* side);  // nullptr: the game's own side
// The side in use takes a link that is already connected (or will connect) and plays the host's
// or the guest's part on it; the link stays owned by the caller.
void onlineAttach(net::Transport& link, bool host);
// The side in use reads this clock (milliseconds) instead of the machine's.
void onlineSetClock(std::int64_t (*clock)());
// The replay the side in use kept last.
namespace replay {
struct Recording;
}
const replay::Recording& onlineLastRecording();
// The computer at this level plays the side in use (instead of the options' level) and casts
// these votes after its next matches (yes: retry), then votes to leave.
void onlineSetSideBot(int level, const std::vector<bool>& votes = {});

// The greeting this copy sends, changed for a test of refusals.
struct OnlineTestHello {
  std::optional<std::uint32_t> protocol;
  std::optional<std::string> version;
  std::optional<std::uint32_t> rules;
};
void onlineSetTestHello(const OnlineTestHello& hello);
bool onlineTestHello(OnlineTestHello& out);
// A cell of board 1 changes on this copy only, at this pass of every match (0: never).
void onlineSetTestFlipPass(std::uint32_t pass);
std::uint32_t onlineTestFlipPass();

// The host starts its session's match with these choices (tests that skip the select screen).
void startMatchFromMessage();
