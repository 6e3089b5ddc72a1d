#pragma once
// Everything a pass of the versus mode reads or writes, as one record that can be kept and put
// back: both boards, the mode's own records and state, the shared overlays, the music's
// crossfade, the screen fade, the random generator and the buttons of the last pass. Online
// play keeps one per recent pass and goes back to one when a prediction was wrong.

#include <cstdint>

#include "board/board.h"
#include "input/input.h"
#include "modes/sequences.h"
#include "modes/versus.h"
#include "platform/replaying.h"
#include "services/music.h"

struct MatchState {
  Board boards[2];
  std::int32_t pressureFlag;
  std::int32_t sceneId;
  std::int32_t modeState;
  VersusRun versus;
  ReadyCutIn ready;
  PauseMenu pause;
  GameOverSequence gameOver;
  MusicMix music;
  std::int32_t fadeCount;
  RandomState random;
  PlayerButtons buttons[2];  // the counts of the last pass, which the next pass's counts follow
  std::uint32_t seedsDrawn;  // seeds handed out so far in the match
};

// `seedsDrawn` and `buttons` belong to the caller; the rest are the game's records.
void saveMatchState(MatchState& out);
void loadMatchState(const MatchState& in);
