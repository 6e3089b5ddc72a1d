// What online play draws over a running match: the interrupted-link banner, the small window
// the pause button opens (continue or forfeit; the match runs on), and the vote on the game-over
// menu with the other side's answer.
#include "modes/modes.h"
#include "modes/sequences.h"
#include "online/side.h"
#include "platform/platform.h"
#include "platform/replaying.h"
#include "services/assets.h"
#include "services/music.h"
#include "services/texts.h"

namespace online {

// ---- overlays -----------------------------------------------------------------------------

void drawPanel(int top, int height) {
  // The blend mode stays set for later drawing, so it is put back after the panel.
  SetDrawBlendMode(BLEND_ALPHA, 170);
  DrawModiGraph(150, top, 650, top, 650, top + height, 150, top + height, assets.fadeBlack, 1);
  SetDrawBlendMode(BLEND_NONE, 0);
}

void drawInterruptedBanner() {
  drawPanel(20, 44);
  DrawStringToHandle(180, 30, text(Text::OnlineInterrupted), assets.textColour, assets.fontMedium, 0);
}

void drawOverlays() {
  OnlineSide& s = *g_side;
  const std::uint32_t white = assets.textColour;
  const std::uint32_t accent = assets.accentColour;
  // Without a session there is no link to interrupt, and the banner stays off.
  const bool interrupted = s.session && s.session->interrupted(nowMs());
  if (interrupted) drawInterruptedBanner();
  // A frame that is not drawn leaves the flag alone, so it keeps describing the last picture the
  // player saw.
  if (drawingEnabled()) s.bannerOnScreen = interrupted;
  if (s.pauseOpen) {
    drawPanel(210, 180);
    DrawStringToHandle(180, 222, text(Text::OnlineMatchGoesOn), white, assets.fontSmall, 0);
    // The order must match pauseWindowStep, where cursor 0 continues and 1 forfeits.
    const char* lines[2] = {text(Text::OnlineContinue), text(Text::OnlineForfeit)};
    for (int i = 0; i < 2; ++i)
      DrawStringToHandle(260, 270 + 50 * i, lines[i], i == s.pauseCursor ? accent : white, assets.fontMedium, 0);
    DrawStringToHandle(220, 270 + 50 * s.pauseCursor, "→", white, assets.fontMedium, 0);
  }
  const bool menu = s.game && (s.game->confirmedMode() == VsFirstLost || s.game->confirmedMode() == VsSecondLost) &&
                    s.game->confirmedGameOverStep() == 2;
  if (menu) {
    // The game-over menu itself takes the vote: the cursor shows the local player's choice.
    const GameOverSequence& g = gameOverSequence;
    const int x = static_cast<int>(g.menuX), y = static_cast<int>(g.menuY);
    if (s.localVote == Vote::None) {
      // Choice 0 is the upper line, 25 pixels above the menu's centre, and choice 1 is as far
      // below it.
      DrawRotaGraph(x, y + (s.voteCursor == 0 ? -25 : 25), 1.0, 0.0, assets.gameOverCursor, 1, 0);
    } else {
      // The local vote is cast by now. One No from either side settles it, even before the other
      // answers; a local Yes with no remote vote waits, and two Yes votes play again.
      const bool anyNo = s.localVote == Vote::No || s.remoteVote == Vote::No;
      const char* status = anyNo                        ? text(Text::OnlineBackToSelect)
                           : s.remoteVote == Vote::None ? text(Text::OnlineWaitingAnswer)
                                                        : text(Text::OnlineOnceMore);
      drawPanel(y + 92, 40);
      DrawStringToHandle(180, y + 100, status, white, assets.fontSmall, 0);
    }
  }
}

void pauseWindowStep() {
  OnlineSide& s = *g_side;
  // The window never opens on a side the computer plays.
  if (s.bot) return;
  const PlayerButtons& b = s.lastDevice;
  if (!s.pauseOpen) {
    if (b.pause == 1) {
      s.pauseOpen = true;
      s.pauseCursor = 0;
      playEffect(0);
    }
    // Returns even after opening, because the same press of pause would otherwise close the window
    // again below.
    return;
  }
  if (b.up == 1 || b.down == 1) {
    // With two lines, up and down both switch to the other one.
    s.pauseCursor = 1 - s.pauseCursor;
    playEffect(1);
  }
  if (b.pause == 1 || b.cancel == 1 || (b.decide == 1 && s.pauseCursor == 0)) {
    s.pauseOpen = false;
    playEffect(0);
  } else if (b.decide == 1 && s.pauseCursor == 1) {
    s.pauseOpen = false;
    playEffect(2);
    // Needs a running session, so this step belongs only inside a match.
    s.session->forfeit();
  }
}

}  // namespace online
