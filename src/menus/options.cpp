// The options screen inside the main menu: music and effect volumes, the two key configuration
// screens, and whether player 1 also plays on joypad 1. Changes are live and kept in the
// settings, which reach the save file at exit.
#include <algorithm>

#include "app/assets.h"
#include "app/scene.h"
#include "input/input.h"
#include "menus/menus.h"
#include "platform/platform.h"
#include "services/easing.h"
#include "services/music.h"
#include "services/settings.h"

std::int32_t OptionsEntry = OptBgmVolume;
std::int32_t optionsCursorX = 220, optionsCursorY = 200;
VolumeBar musicBar{400, 207, {}};
VolumeBar effectBar{400, 257, {}};

namespace {

struct OptionLine {
  const char* text;
  int y;              // of the text and of the cursor
  std::int32_t up;    // entry selected by up
  std::int32_t down;  // entry selected by down
};

// Indexed by entry number; up and down walk the screen from top to bottom and wrap.
constexpr OptionLine kLines[6] = {
    {"BGM音量", 200, OptBack, OptSeVolume},
    {"SE音量", 250, OptBgmVolume, OptKeyConfig1P},
    {"1Pキーコンフィグ", 300, OptSeVolume, OptKeyConfig2P},
    {"2Pキーコンフィグ", 350, OptKeyConfig1P, OptPadToggle},
    {"もどる", 450, OptPadToggle, OptBgmVolume},
    {"1PのJoypadを", 400, OptKeyConfig2P, OptBack},
};
constexpr int kTextX = 250;
constexpr int kValueX = 500;  // the joypad switch's value
constexpr int kBarHeight = 16;

void playEffect(int slot) { PlaySoundMem(assets.seSlots[slot], PLAYTYPE_BACK, 1); }

// A held direction steps the volume every 8 frames: by 1 for the first second, then by 10.
void stepVolume(std::int32_t& volume) {
  const PlayerButtons& p = playerButtons[0];
  const bool right = fires(p.right, p.left, 8);
  const bool left = fires(p.left, p.right, 8);
  if (right && volume < 100) {
    playEffect(1);
    volume += 1;
  }
  if (right && p.right > 60 && volume < 100) volume += 9;
  if (left && volume > 0) {
    playEffect(1);
    volume -= 1;
  }
  if (left && p.left > 60 && volume > 0) volume -= 9;
  volume = std::clamp(volume, 0, 100);
}

void decide(std::int32_t entry) {
  switch (entry) {
    case OptKeyConfig1P:
      playEffect(2);
      keyConfigBegin(0);
      MainMenuState = MenuKeyConfig1P;
      break;
    case OptKeyConfig2P:
      playEffect(2);
      keyConfigBegin(1);
      MainMenuState = MenuKeyConfig2P;
      break;
    case OptPadToggle:
      playEffect(2);
      settings.p1UsesJoypad = (settings.p1UsesJoypad + 1) % 2;
      break;
    case OptBack:
      playEffect(2);
      MainMenuState = MenuInit;
      break;
    default:
      break;
  }
}

// One pixel per percent. A volume from the save file can lie outside 0..100 until its line is
// visited; its bar is then held to the panel's 0..100 pixels so it never turns over or runs
// off the panel (the number beside it still shows the stored value).
void placeBar(VolumeBar& bar, std::int32_t volume) {
  const int width = std::clamp(volume, 0, 100);
  const int corners[4][2] = {
      {bar.x, bar.y}, {bar.x + width, bar.y}, {bar.x + width, bar.y + kBarHeight}, {bar.x, bar.y + kBarHeight}};
  std::copy(&corners[0][0], &corners[0][0] + 8, &bar.corners[0][0]);
}

void drawBar(const VolumeBar& bar) {
  const auto& c = bar.corners;
  DrawModiGraph(c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1], assets.optionBar, 1);
}

void drawText(std::int32_t entry) { DrawString(kTextX, kLines[entry].y, kLines[entry].text, assets.textColour, 0); }

}  // namespace

void optionsBegin() {
  OptionsEntry = OptBgmVolume;
  optionsCursorX = 220;
  optionsCursorY = 200;
  musicBar.x = 400;
  musicBar.y = 207;
  effectBar.x = 400;
  effectBar.y = 257;
}

// Every check acts on the entry selected at the start of the frame.
void optionsStep() {
  const PlayerButtons& p = playerButtons[0];
  const std::int32_t entry = OptionsEntry;
  if (entry >= 0 && entry < 6) {
    const OptionLine& line = kLines[entry];
    if (fires(p.up, p.down, 24)) {
      playEffect(1);
      OptionsEntry = line.up;
    }
    if (fires(p.down, p.up, 24)) {
      playEffect(1);
      OptionsEntry = line.down;
    }
    if (entry == OptBgmVolume)
      stepVolume(settings.bgmVolume);
    else if (entry == OptSeVolume)
      stepVolume(settings.seVolume);
    else if (p.decide == 1)
      decide(entry);
    optionsCursorY = line.y;
  } else {
    reportBadState();
  }
  if (p.cancel == 1) {
    playEffect(3);
    MainMenuState = MenuInit;
  }
  applyVolumes();
  placeBar(musicBar, settings.bgmVolume);
  placeBar(effectBar, settings.seVolume);
}

void optionsDraw() {
  const std::uint32_t colour = assets.textColour;
  DrawGraph(0, 0, assets.titleBack, 0);
  DrawGraph(0, 0, assets.optionPanel, 1);
  drawText(OptBgmVolume);
  drawBar(musicBar);
  DrawFormatString(musicBar.x, kLines[OptBgmVolume].y, colour, "%d%%", settings.bgmVolume);
  drawText(OptSeVolume);
  drawBar(effectBar);
  DrawFormatString(effectBar.x, kLines[OptSeVolume].y, colour, "%d%%", settings.seVolume);
  drawText(OptKeyConfig1P);
  drawText(OptKeyConfig2P);
  drawText(OptPadToggle);
  DrawString(kValueX, kLines[OptPadToggle].y, settings.p1UsesJoypad == 0 ? "つかわない" : "つかう", colour, 0);
  drawText(OptBack);
  DrawString(optionsCursorX, optionsCursorY, "→", colour, 0);
}
