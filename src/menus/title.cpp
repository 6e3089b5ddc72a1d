// The title screen: the logo over two parallax layers of falling blocks, the title music,
// and a blinking prompt waiting for the first player.
#include "input/input.h"
#include "menus/menus.h"
#include "modes/key_hints.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/scene_state.h"

// Builds two layers of ten blocks, fades the title in and then runs until the first player presses
// pause or decide. The layers and titleFrame advance only in TitleRun, so the blocks stand still
// and the prompt stays hidden during the fade. Leaving puts TitleState back to TitleInit, and the
// next visit starts with new blocks.
std::int32_t TitleState = TitleInit;
std::int32_t titleFrame = 0;
TitleFaller titleFar[10];
TitleFaller titleNear[10];

namespace {

// The near layer is drawn at twice the size, brighter, and falls 6 pixels a frame against 4, which
// gives the depth.
struct LayerLook {
  double scale;
  int red, green, blue;
  double fall;
  double turn;
  int respawnRange;  // y = GetRand(range) - offset
  int respawnOffset;
};

constexpr LayerLook kFar{1.0, 220, 230, 240, 4.0, 0.05, 1200, 1210};
constexpr LayerLook kNear{2.0, 254, 254, 254, 6.0, 0.03, 1600, 1620};

// A new picture, height and whole-number angle for a faller; its column never changes.
void respawn(TitleFaller& f, const LayerLook& look) {
  f.kind = 1 + GetRand(1);
  // Kind 1 picks from indices 0 to 3 and kind 2 from 0 to 15, since GetRand includes its bound.
  f.index = f.kind == 1 ? GetRand(3) : GetRand(15);
  // The offset exceeds the range, so a block starts above the top edge: from -1210 to -10 in the
  // far layer, -1620 to -20 in the near one. The wide spread staggers their arrival.
  f.y = GetRand(look.respawnRange) - look.respawnOffset;
  const int halfSteps = GetRand(600) / 2;  // a whole number, as the falling pictures start
  f.angle = halfSteps;
}

void initLayer(TitleFaller (&layer)[10], const LayerLook& look) {
  for (int i = 0; i < 10; ++i) {
    // Ten columns 80 pixels apart, from x 40 to 760.
    layer[i].x = 40 + 80 * i;
    respawn(layer[i], look);
  }
}

void updateLayer(TitleFaller (&layer)[10], const LayerLook& look) {
  for (TitleFaller& f : layer) {
    if (f.y > 600.0) respawn(f, look);
    f.angle += look.turn;
    f.y += look.fall;
  }
}

void drawLayer(const TitleFaller (&layer)[10], const LayerLook& look) {
  SetDrawBright(look.red, look.green, look.blue);
  for (const TitleFaller& f : layer) {
    // Rows are 32 per kind, as on the boards: kind 2 with index 15 gives row 79.
    const int row = f.kind * 32 + f.index;
    const int picture = row >= 0 && row < 128 ? assets.cellImages[row][0] : 0;
    DrawRotaGraph(static_cast<int>(f.x), static_cast<int>(f.y), look.scale, f.angle, picture, 1, 0);
  }
}

void drawTitle() {
  DrawGraph(0, 0, assets.titleBack, 0);
  drawLayer(titleFar, kFar);
  drawLayer(titleNear, kNear);
  DrawGraph(0, 344, assets.titleObject, 1);
  DrawRotaGraph(400, 220, 1.0, 0.0, assets.titleLogo, 1, 0);
  // A cycle of 40 frames: hidden for 0 to 19, shown for 20 to 39.
  if (titleFrame % 40 >= 20) {
    DrawRotaGraph(400, 480, 1.0, 0.0, assets.titlePrompt, 1, 0);
    drawPromptKey(400, 480);
  }
}

}  // namespace

void keepTitleMusicPlaying() {
  // Starts the loop only when the music is silent; without the check, calling this every frame
  // would restart it every time.
  if (CheckSoundMem(assets.titleMusic) == 0) PlaySoundMem(assets.titleMusic, PLAYTYPE_LOOP, 1);
}

void titleScene() {
  keepTitleMusicPlaying();
  switch (TitleState) {
    case TitleInit:
      initLayer(titleFar, kFar);
      initLayer(titleNear, kNear);
      titleFrame = 0;
      TitleState = TitleFadeIn;
      break;
    case TitleFadeIn:
      drawTitle();
      if (screenFade(30, assets.fadeBlack, 255.0f, 0.0f) == 1) TitleState = TitleRun;
      break;
    case TitleRun: {
      updateLayer(titleFar, kFar);
      updateLayer(titleNear, kNear);
      const PlayerButtons& p = playerButtons[0];
      if (p.pause == 1 || p.decide == 1) {
        playEffect(0);
        SceneId = MainMenu;
        TitleState = TitleInit;
      }
      titleFrame += 1;
      drawTitle();
      break;
    }
    default:
      reportBadState();
      break;
  }
}
