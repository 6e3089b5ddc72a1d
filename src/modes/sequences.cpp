/*
 * Runs the overlays that lie over play: the ready and start pictures, the pause window and the
 * game-over sequence. Each keeps its state in one global record that a reset function puts at
 * rest, step functions advance once a frame and draw functions only read. Choices set target
 * positions, and approach then moves the pictures there over the following frames. Pause choices
 * go straight into ModeState, while the game-over sequence returns a result and leaves the change
 * of state to the mode.
 */
#include "modes/sequences.h"

#include "board/board.h"
#include "input/input.h"
#include "modes/bots.h"
#include "modes/key_hints.h"
#include "modes/mode_common.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/keyboard.h"
#include "services/music.h"
#include "services/scene_state.h"

// These start as zeros, not at rest, so the resets must run before the first draw: a window at y 0
// would show at the top of the screen.
ReadyCutIn readyCutIn{};
PauseMenu pauseMenu{};
GameOverSequence gameOverSequence{};
bool gameOverCursorShown = true;
bool gameOverOnline = false;

namespace {

constexpr double kHidden = 800.0;  // rest position of the windows, below the screen
constexpr double kShown = 300.0;

void drawCentred(int x, int y, int picture, double scale = 1.0) { DrawRotaGraph(x, y, scale, 0.0, picture, 1, 0); }

// Both menus have two choices, so up and down alike mean "the other one".
bool movesCursor(const PlayerButtons& p) { return fires(p.up, p.down, 24) || fires(p.down, p.up, 24); }

}  // namespace

// ---- ready / start cut-in ------------------------------------------------------------------

void readyReset() { readyCutIn = ReadyCutIn{-100.0, -100.0, 5.0, 0, 0}; }

int readyStep() {
  ReadyCutIn& r = readyCutIn;
  // The picture heads for the middle while the counter is at most 60, then drops off below the
  // screen.
  r.readyTargetY = r.counter <= 60 ? 300.0 : 700.0;
  approach(r.readyY, r.readyTargetY, 1.0 / 8.0);
  if (r.readyY == 700.0) {
    // startStep shares this counter, so it is handed over at 1. The exact comparison above relies
    // on approach ending on the target itself.
    r.counter = 1;
    return 1;
  }
  r.counter += 1;
  return 0;
}

void startStep() {
  ReadyCutIn& r = readyCutIn;
  r.startAlpha = 255;
  // From counter 1 the scale runs 4.5, 4.0 and so on, reaching 1.0 at 8. From 9 on it is held at
  // 1.0 and the alpha falls by 5 a frame, from 210 to 0 at 51.
  r.startScale = 5.0 - 0.5 * r.counter;
  if (r.startScale < 1.0) {
    r.startScale = 1.0;
    r.startAlpha = 5 * (51 - r.counter);
    if (r.startAlpha < 0) r.startAlpha = 0;
  }
  r.counter += 1;
}

void readyDraw() {
  drawCentred(400, static_cast<int>(readyCutIn.readyY), assets.ready);
  SetDrawBlendMode(BLEND_ALPHA, readyCutIn.startAlpha);
  drawCentred(400, 300, assets.start, readyCutIn.startScale);
  SetDrawBlendMode(BLEND_NONE, 0);
}

// ---- pause window --------------------------------------------------------------------------

void pauseReset() { pauseMenu = PauseMenu{0, 400.0, kHidden, 400.0, kHidden, -25.0, -25.0}; }

void pauseOpen() {
  playEffect(0);
  pauseMenu.windowTargetY = kShown;
}

bool pausePressed(int players) {
  bool pressed = false;
  // No early exit on a press: each player's lost joypad has to be written into the buttons. The
  // second bound keeps the index inside the two players.
  for (int player = 0; player < players && player < 2; ++player) {
    // Players expect a game to stop when their joypad goes away (the computer needs none).
    for (int pad = 0; pad < 2; ++pad)
      if (padUnplugged[pad] == 1 && padServesPlayer(pad, player) && !playedByComputer(player))
        playerButtons[player].pause = 1;
    if (playerButtons[player].pause == 1) pressed = true;
  }
  return pressed;
}

void pauseStep(const PauseVariant& variant) {
  PauseMenu& m = pauseMenu;
  const PlayerButtons& p = playerButtons[0];  // only the first player steers the pause window
  // The branch follows the cursor as it stood before this frame's move, so moving and deciding
  // together answers the choice that was marked.
  if (m.cursor == 0) {
    if (movesCursor(p)) {
      playEffect(1);
      m.cursor = 1;
    }
    if (p.decide == 1) {
      playEffect(2);
      m.windowTargetY = kHidden;
      m.cursor = 0;
      ModeState = variant.resumeState;
    }
    m.cursorTarget = -25.0;
  } else if (m.cursor == 1) {
    if (movesCursor(p)) {
      playEffect(1);
      m.cursor = 0;
    }
    if (p.decide == 1) {
      playEffect(2);
      stopCurrentMusic();
      // The cursor stays on quit while the mode fades out with the window still drawn;
      // leaveFromPauseToMainMenu puts it back.
      ModeState = variant.quitState;
    }
    m.cursorTarget = 25.0;
  }
  // The pause button closes the window, even over a quit chosen on the same frame.
  if (p.pause == 1) {
    playEffect(0);
    m.windowTargetY = kHidden;
    m.cursor = 0;
    ModeState = variant.resumeState;
  }
}

void pauseDraw() {
  const int x = static_cast<int>(pauseMenu.windowX);
  drawCentred(x, static_cast<int>(pauseMenu.windowY), assets.pauseWindow);
  drawMenuWindowKeys(x, static_cast<int>(pauseMenu.windowY));
  drawCentred(x, static_cast<int>(pauseMenu.cursorOffset + pauseMenu.windowY), assets.pauseCursor);
  // Under the window, the keys of whoever plays this mode: a reminder where play stopped.
  // Once the window stands in its place (not while it slides in or out).
  if (pauseMenu.windowY > kShown + 1.0) return;
  const int players = SceneId == VersusMode ? 2 : 1;
  // With the window at y 300 the box starts at 412 and the lines at 418 and 442; it ends at 446
  // for one player and 470 for two.
  const int top = static_cast<int>(pauseMenu.windowY) + 112;
  SetDrawBlendMode(BLEND_ALPHA, 150);
  DrawModiGraph(150, top, 650, top, 650, top + 24 * players + 10, 150, top + 24 * players + 10, assets.fadeBlack, 1);
  SetDrawBlendMode(BLEND_NONE, 0);
  for (int player = 0; player < players; ++player) {
    const std::string line = controlsLine(player);
    int w = 0, h = 0;
    GetDrawStringSizeToHandle(line.c_str(), assets.fontSmall, w, h);
    DrawStringToHandle(x - w / 2, static_cast<int>(pauseMenu.windowY) + 118 + 24 * player, line.c_str(),
                       assets.textColour, assets.fontSmall, 0);
  }
}

// Has to run outside the paused state too, or a closed window would stop where it was instead of
// sliding away.
void pauseMove() {
  approach(pauseMenu.windowX, pauseMenu.windowTargetX, 0.25);
  approach(pauseMenu.windowY, pauseMenu.windowTargetY, 0.25);
  approach(pauseMenu.cursorOffset, pauseMenu.cursorTarget, 0.25);
}

// ---- game over -----------------------------------------------------------------------------

void gameOverReset() {
  // In the order of the fields: picture invisible at scale 3, menu below the screen, cursor on
  // retry, 25 pixels above the menu's centre.
  gameOverSequence = GameOverSequence{0, 0, 3.0, 0, 400.0, kHidden, 400.0, kHidden, 0, -25.0, -25.0};
}

int gameOverStep(Board& lost) {
  GameOverSequence& g = gameOverSequence;
  int result = GameOverAnimating;
  switch (g.step) {
    case 0:  // cover the board with random faces, one block row a frame from the bottom up
      if (g.counter == 0) playEffect(8);
      // Counters 0 to 15 fill rows 30, 28 and so on to 0; 16 would index row -2.
      if (g.counter > 15) {
        g.step = 1;
        g.counter = 0;
        break;
      }
      for (int c = 0; c < BOARD_COLUMNS; ++c)
        lost.cells[c][30 - 2 * g.counter].setLook(CellKind::Chara, static_cast<std::uint32_t>(GetRand(15)));
      g.counter += 1;
      break;
    case 1:  // zoom the picture in: scales 3, 2, 1, 1
      g.pictureAlpha = 255;
      g.pictureScale = 3.0 - g.counter;
      if (g.pictureScale < 1.0) {
        g.pictureScale = 1.0;
        g.step = 2;
        g.counter = 0;
        // The menu starts to slide in only now, with the picture at its final size.
        g.menuTargetY = kShown;
      } else {
        g.counter += 1;
      }
      break;
    case 2: {  // the retry / quit menu, answered by either player
      const PlayerButtons& p1 = playerButtons[0];
      const PlayerButtons& p2 = playerButtons[1];
      const bool move = movesCursor(p1) || movesCursor(p2);
      const bool decide = p1.decide == 1 || p2.decide == 1;
      result = GameOverMenu;
      if (g.cursor == 1) {
        if (move) {
          playEffect(1);
          g.cursor = 0;
        }
        if (decide) {
          playEffect(2);
          // The step stays at 2, so the caller has to leave its game-over state on this result.
          result = GameOverQuit;
        }
        g.cursorTarget = 25.0;
      } else if (g.cursor == 0) {
        if (move) {
          playEffect(1);
          g.cursor = 1;
        }
        if (decide) {
          playEffect(2);
          g.menuTargetY = kHidden;
          g.step = 3;
          g.cursor = 0;
          // Marking each cell of the lost board as matched lets the next two steps treat it like
          // an ordinary match. Both timers start from 0 because step 3 runs both boards.
          for (auto& column : lost.matched)
            for (std::int32_t& m : column) m = 1;
          boards[0].stateTimer = 0;
          boards[1].stateTimer = 0;
        }
        g.cursorTarget = -25.0;
      }
      break;
    }
    case 3: {  // the whole lost board plays the vanish animation
      g.pictureAlpha = 0;
      // Compared by address, so `lost` must be one of the two global boards, not a copy.
      Board& other = &lost == &boards[0] ? boards[1] : boards[0];
      for (Board* b : {&lost, &other}) {
        // Timer 0..5 gives frame 1, 6..11 frame 2, 12..17 frame 3 and 18..23 frame 4. On the other
        // board just the cells already matched take part.
        for (int c = 0; c < BOARD_COLUMNS; ++c)
          for (int r = 0; r < BOARD_HALF_ROWS; ++r)
            if (b->matched[c][r] == 1) b->vanishFrame[c][r] = (b->stateTimer % 24) / 6 + 1;
        // Both timers were zeroed together, so both boards get here in the same call and neither
        // is cut short.
        if (b->stateTimer >= 23) {
          g.step = 4;
          b->stateTimer = 0;
        } else {
          b->stateTimer += 1;
        }
      }
      break;
    }
    case 4:  // clear what vanished; the mode restarts the game
      for (Board& b : boards) {
        for (int c = 0; c < BOARD_COLUMNS; ++c) {
          for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
            if (b.matched[c][r] != 1) continue;
            b.cells[c][r].clear();
            b.matched[c][r] = 0;
            b.flash[c][r] = 0;
            b.vanishFrame[c][r] = 0;
          }
        }
      }
      // Returned again on each call until gameOverReset takes the step back to 0.
      result = GameOverWiped;
      break;
    default:
      reportBadState();
      break;
  }
  // Runs in each step, so the menu goes on sliding out while the board vanishes.
  approach(g.cursorOffset, g.cursorTarget, 0.25);
  approach(g.menuX, g.menuTargetX, 0.25);
  approach(g.menuY, g.menuTargetY, 0.25);
  return result;
}

void gameOverDraw(const Board& lost) {
  const GameOverSequence& g = gameOverSequence;
  SetDrawBlendMode(BLEND_ALPHA, g.pictureAlpha);
  // The picture is centred over the loser's side, again told by address.
  drawCentred(&lost == &boards[1] ? 647 : 152, 300, assets.gameOver, g.pictureScale);
  SetDrawBlendMode(BLEND_NONE, 0);
  const int x = static_cast<int>(g.menuX);
  drawCentred(x, static_cast<int>(g.menuY), gameOverOnline ? assets.gameOverWindowOnline : assets.gameOverWindow);
  drawMenuWindowKeys(x, static_cast<int>(g.menuY));
  if (gameOverCursorShown) drawCentred(x, static_cast<int>(g.cursorOffset + g.menuY), assets.gameOverCursor);
}
