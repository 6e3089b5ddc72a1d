/*
 * Copies the globals of a running match into one record and back, and plays a scripted versus
 * match on those same globals to boil its course down to one number. The fingerprint borrows the
 * live boards, so it saves first and restores last. An early return between the two would leave
 * the scripted boards in play.
 */
#include "modes/match_state.h"

#include "app/scene.h"
#include "modes/versus_step.h"
#include "services/fade.h"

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

// Must mirror saveMatchState field by field: one saved but not restored would keep its value from
// the later moment.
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

std::uint32_t rulesFingerprint() {
  static MatchState kept;
  saveMatchState(kept);
  for (int i = 0; i < 2; ++i) {
    boards[i].difficulty = static_cast<std::uint8_t>(i == 0 ? 1 : 3);
    boards[i].seed = 4242 + i;
    boardInit(boards[i]);
    boards[i].life = 25000;
  }
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](std::uint32_t v) {
    // FNV-1a over the four bytes, lowest first, so the machine's byte order does not matter.
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((v >> (8 * k)) & 0xFF)) * 16777619u;
  };
  std::uint32_t x = 12345;
  PlayerButtons held[2]{};
  for (int pass = 0; pass < 3000; ++pass) {
    BoardIo io[2];
    for (int i = 0; i < 2; ++i) {
      // A fixed stream of presses: drops, slides and turns on both sides.
      x = x * 1103515245u + 12345u;
      // The low bits of such a generator repeat quickly, hence the high half. An r ending in
      // binary 01001 presses left (r & 7 is 1) and cancel (r & 31 is 9) together.
      const std::uint32_t r = x >> 16;
      PlayerButtons& b = held[i];
      b.left = (r & 7) == 1 ? b.left + 1 : 0;
      b.right = (r & 7) == 2 ? b.right + 1 : 0;
      b.down = (r & 3) == 3 ? b.down + 1 : 0;
      b.decide = (r & 31) == 5 ? b.decide + 1 : 0;
      b.cancel = (r & 31) == 9 ? b.cancel + 1 : 0;
      io[i] = quietBoardIo(b);
    }
    pressureFlag = 0;
    int toppedOut[2];
    const int loser = versusBoardsStep(io[0], io[1], toppedOut);
    mix(static_cast<std::uint32_t>(loser));
    // The boards enter the hash on passes 99, 199 and so on, and on the pass that ends the match.
    if (pass % 100 == 99 || loser != 0) {
      for (const Board& b : boards) {
        for (const auto& column : b.cells)
          for (const Cell& cell : column) mix(cell.word & CellBits::CellMask);
        mix(static_cast<std::uint32_t>(b.score));
        mix(static_cast<std::uint32_t>(b.life));
      }
    }
    if (loser != 0) break;
  }
  loadMatchState(kept);
  return hash;
}
