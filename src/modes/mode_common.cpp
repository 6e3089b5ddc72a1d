/*
 * Helpers the play modes call to start a game, draw score and chain, run the music pair, and fade
 * or leave. They work on globals: musicMix names the pair and its volumes, while SceneId and
 * ModeState decide what runs next. The track functions look up the current pair on each call, so a
 * playing pair must be stopped before another is chosen.
 */
#include "modes/mode_common.h"

#include "board/board.h"
#include "modes/sequences.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/texts.h"

namespace {
constexpr int kDigitX[9] = {486, 462, 438, 414, 390, 366, 342, 318, 294};  // units on the right
}

// The mask keeps the index in 0..31: pair 33 reads entry 1.
int currentNormalTrack() { return assets.bgm[musicMix.currentPair & 31].normal; }
int currentHurriedTrack() { return assets.bgm[musicMix.currentPair & 31].hurried; }

// Both loops start together, so going over to the hurried track takes a change of volumes and no
// start in mid-play.
void startCurrentMusic() {
  PlaySoundMem(currentNormalTrack(), PLAYTYPE_LOOP, 1);
  PlaySoundMem(currentHurriedTrack(), PLAYTYPE_LOOP, 1);
}

void stopCurrentMusic() {
  StopSoundMem(currentNormalTrack());
  StopSoundMem(currentHurriedTrack());
}

void commonModeStart() {
  pauseReset();
  readyReset();
  musicMix.normalVolume = musicMix.bgmLevel;
  musicMix.hurriedVolume = 0.0;
  boardInit(boards[0]);
  // Board 2 only holds the opponent's life here; a versus match may have left its grid and score.
  boardSetAside(boards[1]);
  gameOverReset();
  // These reach the pair current now; a mode that picks another afterwards sets the volumes again,
  // as stageStart does.
  ChangeVolumeSoundMem(static_cast<int>(musicMix.normalVolume), currentNormalTrack());
  ChangeVolumeSoundMem(static_cast<int>(musicMix.hurriedVolume), currentHurriedTrack());
}

void drawScoreHud(std::int32_t best, const Board& board) {
  drawScoreDigits(best, board);
  drawChainCount(board);
}

void drawScoreDigits(std::int32_t best, const Board& board) {
  std::int32_t rest = best;
  // Lowest digit first, from the right: 1234 puts 4 at x 486, 3 at 462, and zeros from x 390
  // leftwards.
  for (int d = 0; d < 9; ++d) {
    DrawFormatString(kDigitX[d], 64, assets.textColour, "%d", rest % 10);
    rest /= 10;
  }
  for (int d = 0; d < 9; ++d) DrawFormatString(kDigitX[d], 114, assets.textColour, "%d", board.scoreDigits[d]);
}

void drawChainCount(const Board& board) {
  DrawFormatString(390, 154, assets.accentColour, "%d", board.chain);
  drawChainLabel(446, 154);
}

void drawChainLabel(int x, int y) {
  // "連鎖" takes two wide characters; the English word, longer, takes a smaller font on the
  // same middle line.
  if (gameLanguage == Language::English)
    DrawStringToHandle(x, y + 7, text(Text::Chain), assets.textColour, assets.fontLabel, 0);
  else
    DrawString(x, y, text(Text::Chain), assets.textColour, 0);
}

void dimScreen() {
  SetDrawBlendMode(BLEND_ALPHA, 128);
  DrawGraph(0, 0, assets.fadeBlack, 1);
  SetDrawBlendMode(BLEND_NONE, 0);
}

bool fadeOutOfMode() { return screenFade(30, assets.fadeBlack, 0.0f, 255.0f) == 1; }

bool fadeIntoMode() { return screenFade(30, assets.fadeBlack, 255.0f, 0.0f) == 1; }

void leaveToMainMenu() {
  SceneId = MainMenu;
  ModeState = 0;
}

void leaveFromPauseToMainMenu() {
  pauseMenu.cursor = 0;
  leaveToMainMenu();
}
