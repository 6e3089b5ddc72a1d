/*
 * Copies the versus mode's globals into a MatchState and back by assignment, with the random
 * generator going through its own save and load calls.
 */
#include "online/match_state.h"

#include "services/fade.h"
#include "services/scene_state.h"

void saveMatchState(MatchState& out) {
  out.boards[0] = boards[0];
  out.boards[1] = boards[1];
  out.pressureFlag = pressureFlag;
  out.sceneId = SceneId;
  out.modeState = ModeState;
  out.versus = versusRun;
  out.ready = readyCutIn;
  out.pause = pauseMenu;
  out.gameOver = gameOverSequence;
  out.music = musicMix;
  out.fadeCount = fadeCount;
  saveRandomState(out.random);
}

// Must mirror saveMatchState field for field: a global left out of either would keep its later
// value after going back, and the passes run again could differ.
void loadMatchState(const MatchState& in) {
  boards[0] = in.boards[0];
  boards[1] = in.boards[1];
  pressureFlag = in.pressureFlag;
  SceneId = in.sceneId;
  ModeState = in.modeState;
  versusRun = in.versus;
  readyCutIn = in.ready;
  pauseMenu = in.pause;
  gameOverSequence = in.gameOver;
  musicMix = in.music;
  fadeCount = in.fadeCount;
  loadRandomState(in.random);
}
