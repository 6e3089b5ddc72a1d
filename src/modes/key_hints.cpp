#include "modes/key_hints.h"

#include <string>

#include "input/button_labels.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/texts.h"

namespace {

// The prompt picture is 330 x 64; its cap's place spans x 24..64 and y 13..51, and its words
// begin at x 80. A longer key name widens the cap to the left.
constexpr int kPromptHalfWidth = 165, kPromptHalfHeight = 32;
constexpr int kCapLeft = 24, kCapTop = 13, kCapWidth = 40, kCapHeight = 38, kCapWidest = 52;
constexpr int kCapPadding = 14;

// The menu windows (340 x 210) keep the line 24 pixels above their bottom for the keys.
constexpr int kWindowKeysBelowCentre = 81;

}  // namespace

void drawPromptKey(int x, int y) {
  const std::string label = buttonLabel(0, PlayerButton::Decide);
  int font = assets.fontLabel, w = 0, h = 0;
  GetDrawStringSizeToHandle(label.c_str(), font, w, h);
  if (w + kCapPadding > kCapWidest) {
    font = assets.fontSmall;
    GetDrawStringSizeToHandle(label.c_str(), font, w, h);
  }
  const int width = w + kCapPadding > kCapWidth ? w + kCapPadding : kCapWidth;
  int left = x - kPromptHalfWidth + kCapLeft;
  if (width > kCapWidest) left -= width - kCapWidest;
  const int top = y - kPromptHalfHeight + kCapTop;
  DrawModiGraph(left, top, left + width, top, left + width, top + kCapHeight, left, top + kCapHeight, assets.keyCap, 1);
  // The cap's face is its top 34 pixels, above the rim.
  DrawStringToHandle(left + (width - w) / 2, top + (kCapHeight - 4 - h) / 2, label.c_str(), GetColor(43, 37, 64), font,
                     GetColor(254, 254, 254));
}

void drawMenuWindowKeys(int x, int y) {
  const std::string line = textWith(Text::MenuWindowKeys, {upDownLabel(0), buttonLabel(0, PlayerButton::Decide)});
  int w = 0, h = 0;
  GetDrawStringSizeToHandle(line.c_str(), assets.fontSmall, w, h);
  const int top = y + kWindowKeysBelowCentre - h / 2;
  if (top < 0 || top + h > SCREEN_HEIGHT) return;
  DrawStringToHandle(x - w / 2, top, line.c_str(), GetColor(201, 194, 238), assets.fontSmall, 0);
}
