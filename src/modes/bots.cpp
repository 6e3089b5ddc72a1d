#include "modes/bots.h"

#include "board/board.h"
#include "cpu/cpu.h"
#include "input/input.h"
#include "modes/modes.h"
#include "modes/stage.h"
#include "records/profile.h"
#include "records/replay.h"
#include "services/scene_state.h"

bool secondPlayerIsCpu = false;

namespace {

// About 300 KB each: kept for the whole run, like every other record of the game.
CpuPlayer g_cpu[2];
int g_level[2] = {-1, -1};
bool g_inGame[2] = {false, false};
std::uint32_t g_games[2] = {0, 0};

// Whether the current scene steps board `i` in this pass, and whether it is in the game at
// all (playing or paused): the computer starts afresh whenever play begins from elsewhere.
struct Playing {
  bool steps;
  bool inGame;
};

Playing playingNow(int i) {
  switch (SceneId) {
    case EndlessMode:
      return {i == 0 && ModeState == EndlessPlay, i == 0 && (ModeState == EndlessPlay || ModeState == EndlessPaused)};
    case StageMode:
      return {i == 0 && ModeState == StagePlay, i == 0 && (ModeState == StagePlay || ModeState == StagePaused)};
    case VersusMode:
      return {ModeState == VsPlay, ModeState == VsPlay || ModeState == VsPaused};
    default:
      return {false, false};
  }
}

int levelOf(int i) {
  if (g_level[i] >= 0) return g_level[i];
  if (i == 1 && secondPlayerIsCpu && SceneId == VersusMode) return cpuLevelOfDial(boards[1].difficulty & 3);
  return -1;
}

}  // namespace

bool playedByComputer(int player) { return (player == 0 || player == 1) && levelOf(player) >= 0; }

void setBot(int player, int level) {
  if (player == 0 || player == 1) g_level[player] = level >= 0 && level < CPU_LEVELS ? level : -1;
}

void botsBeforeScene() {
  // A replay brings its own buttons, the computer's among them.
  if (replayPlayback()) return;
  const bool timed = profileEnabled();
  double thinkingMs = 0.0;
  bool thought = false;
  for (int i = 0; i < 2; ++i) {
    const int level = levelOf(i);
    const Playing now = playingNow(i);
    if (level < 0) {
      g_inGame[i] = false;
      continue;
    }
    if (now.steps && !g_inGame[i]) {
      // The same game gives the same moves: the seed comes from the board and the game count.
      cpuReset(g_cpu[i], level, static_cast<std::uint32_t>(boards[i].seed) * 2654435761u + ++g_games[i]);
    }
    g_inGame[i] = now.inGame;
    if (!now.steps) continue;
    const double before = timed ? profileThreadCpuMs() : 0.0;
    PlayerButtons pressed = cpuButtons(g_cpu[i], boards[i], SceneId == VersusMode ? &boards[1 - i] : nullptr);
    if (timed) thinkingMs += profileThreadCpuMs() - before;
    thought = true;
    pressed.pause = playerButtons[i].pause;
    playerButtons[i] = pressed;
  }
  if (timed && thought) profileComputerPass(thinkingMs);
}
