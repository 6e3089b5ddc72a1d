#pragma once
// The two scenes of online play: the online menu (host, join, a match server's room, watching)
// and the online character select with the connection's phases.

#include <cstdint>

// The online menu: host, join (with the address typed on the keyboard) or back.
enum : std::int32_t {
  OnlineMenuInit = 0,
  OnlineMenuRun = 1,
  OnlineMenuTyping = 2,
  OnlineMenuMessage = 3,
  OnlineMenuRoomTyping = 4,  // a match server's address and a room code, to play or to watch
};
extern std::int32_t OnlineMenuState;
void onlineMenuScene();
// The online character select: the connection's phases, both players' choices (the local
// player steers their own side, the other side follows the network), the host's life and music.
enum : std::int32_t {
  OnlineSelectInit = 0,
  OnlineSelectWait = 1,
  OnlineSelectChoose = 2,
  OnlineSelectLife = 3,
  OnlineSelectMusic = 4,
  OnlineSelectLeave = 5,
  OnlineSelectEnded = 6
};
extern std::int32_t OnlineSelectState;
void onlineSelectScene();
