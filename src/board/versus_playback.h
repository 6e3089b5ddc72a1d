#pragma once
// A versus match played again from its buttons alone, as the versus mode plays it: the start
// (both boards initialised from the match's board seed and levels, both lives at the match's
// life), the fade in and the ready cut-in, during which no board moves, then both boards
// stepped pass by pass until one loses. Each player's buttons arrive as a held mask per pass
// (bit k is the k-th button of PlayerButtons) and count up as the game's own do; the pause
// button never reaches a board. The match server decides a rated match by it, from the buttons
// it relayed; it runs on the two boards of `boards`.

#include <cstdint>

#include "board/buttons.h"

// The passes before the boards move: the start, the 30 passes of the fade in, and the ready
// cut-in (the versus mode's own timing; a test holds the two together).
constexpr std::uint32_t kVersusStartPasses = 1;
constexpr std::uint32_t kVersusFadeInPasses = 30;
constexpr std::uint32_t kVersusReadyPasses = 107;
constexpr std::uint32_t kVersusFirstPlayPass = kVersusStartPasses + kVersusFadeInPasses + kVersusReadyPasses;

struct VersusPlaybackSetup {
  std::uint8_t level[2];  // each board's difficulty, 0..3
  std::int32_t lifeMax;   // both players' life at the start
  std::int32_t boardSeed;
};

struct VersusPlayback {
  VersusPlaybackSetup setup;
  std::uint32_t pass;        // the next pass to play
  PlayerButtons counts[2];   // the held-frame counts of the last pass
  int loser;                 // 0 while the match runs, then 1 or 2
  std::uint32_t lostAtPass;  // the pass the match was lost on
};

// Starts a playback; the boards of `boards` are set up for the match.
void versusPlaybackBegin(VersusPlayback& playback, const VersusPlaybackSetup& setup);
// Plays one pass with both players' held masks; returns the loser once the match is over (1 or
// 2, and the same for every later pass, which no longer moves anything), else 0.
int versusPlaybackPass(VersusPlayback& playback, std::uint8_t held1, std::uint8_t held2);
