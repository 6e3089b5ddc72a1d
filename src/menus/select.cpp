// The two-player character select: both players choose a character and a level at once, each
// with their own buttons; once both have stood confirmed for 31 frames, either player picks
// the life and then the music, and the screen fades into the versus mode.
#include "board/board.h"
#include "input/button_labels.h"
#include "input/input.h"
#include "menus/menus.h"
#include "menus/select_parts.h"
#include "menus/text_menu.h"
#include "modes/bots.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/fade.h"
#include "services/keyboard.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/texts.h"
#include "services/user_settings.h"

std::int32_t SelectState = SelectInit;
SelectPlayer selectPlayers[2];
std::int32_t bothConfirmedFrames = 0;
std::int32_t selectEntry = 0;
std::int32_t selectCursorX = 270, selectCursorY = 200;

namespace {

constexpr int kCharacters = 10;
constexpr int kLevels = 4;
// A quarter turn of the dial per level; the literal is a little less than pi / 2.
constexpr double kDialStep = 1.5707963267945;
constexpr int kChoosePeriod = 16;            // held directions repeat every 16 frames on the portraits
constexpr int kMenuPeriod = 24;              // and every 24 in the life and music menus
constexpr std::int32_t kConfirmFrames = 30;  // both confirmed for more than this many frames

struct PlayerLook {
  int dialX, dialY;
  int standX, standY;
  int standTurned;
};
constexpr PlayerLook kLooks[2] = {{140, -80, 140, 400, 1}, {659, -80, 659, 400, 0}};

constexpr MenuLine kLifeLines[] = {{Text::Life25000, 300, 200},
                                   {Text::Life50000, 300, 250},
                                   {Text::Life75000, 300, 300},
                                   {Text::Life100000, 300, 350},
                                   {Text::MenuBack, 300, 400}};
}  // namespace
const std::int32_t kLifeValues[4] = {25000, 50000, 75000, 100000};
namespace {
constexpr int kLifeLineCount = 5;

// The computer's plate over the second player's, and the line telling how to hand the side over.
constexpr int kCpuPlateX = 659, kCpuPlateY = 568;
constexpr int kHintX = 314, kHintY = 578;
constexpr int kUnderStandY = 500;

}  // namespace

void resetPlayer(SelectPlayer& p) { p = SelectPlayer{0, 0, 0, 400.0, 0.0, 400.0, 0.0, 0.0, 0.0}; }

namespace {

bool inRange(const SelectPlayer& p) {
  return p.chosenCharacter >= 0 && p.chosenCharacter < kCharacters && p.chosenLevel >= 0 && p.chosenLevel < kLevels;
}

}  // namespace

// One side's choice of character and level, with the buttons that steer it; side `index` writes
// its own MatchSetup entry and board difficulty on confirming.
void playerStep(int index, const PlayerButtons& b) {
  SelectPlayer& p = selectPlayers[index];
  if (p.confirmed == 1) {
    // A confirmed player cannot move; cancel only withdraws the confirmation.
    if (b.cancel == 1) {
      playEffect(3);
      p.confirmed = 0;
    }
  } else {
    if (fires(b.up, b.down, kChoosePeriod)) {
      playEffect(1);
      p.chosenCharacter = previousWrapped(p.chosenCharacter, kCharacters);
    }
    if (fires(b.down, b.up, kChoosePeriod)) {
      playEffect(1);
      p.chosenCharacter = nextWrapped(p.chosenCharacter, kCharacters);
    }
    if (fires(b.left, b.right, kChoosePeriod)) {
      playEffect(4);
      p.chosenLevel = previousWrapped(p.chosenLevel, kLevels);
    }
    if (fires(b.right, b.left, kChoosePeriod)) {
      playEffect(4);
      p.chosenLevel = nextWrapped(p.chosenLevel, kLevels);
    }
    if (!inRange(p)) {
      reportBadState();
      return;
    }
    bool confirmedNow = false;
    if (b.decide == 1) {
      playEffect(2);
      matchSetup.character[index] = static_cast<std::uint8_t>(p.chosenCharacter);
      boards[index].difficulty = static_cast<std::uint8_t>(p.chosenLevel);
      p.confirmed = 1;
      confirmedNow = true;
    }
    if (b.cancel == 1) {
      playEffect(3);
      SelectState = SelectInit;
      SceneId = MainMenu;
      if (confirmedNow) {
        playEffect(3);
        p.confirmed = 0;
      }
    }
  }
  if (!inRange(p)) {
    reportBadState();
    return;
  }
  p.frameTargetY = 50.0 * p.chosenCharacter + 75.0;
  approach(p.frameX, p.frameTargetX, 0.25);
  approach(p.frameY, p.frameTargetY, 0.25);
  p.dialTarget = p.chosenLevel * kDialStep;
  const double d = p.dialTarget - p.dialAngle;
  if (d > 0.2 || d < -0.2)
    p.dialAngle += d / 6.0;
  else
    p.dialAngle = p.dialTarget;
}

// A line of small text centred on x.
void drawCentredSmall(int x, int y, const std::string& line) {
  int w = 0, h = 0;
  GetDrawStringSizeToHandle(line.c_str(), assets.fontSmall, w, h);
  DrawStringToHandle(x - w / 2, y, line.c_str(), assets.textColour, assets.fontSmall, 0);
}

void drawCharacterScreen(const char* hint, const std::string (&underStands)[2][2]) {
  DrawGraph(0, 0, assets.selectBack, 0);
  for (int i = 0; i < 2; ++i)
    DrawRotaGraph(kLooks[i].dialX, kLooks[i].dialY, 1.0, selectPlayers[i].dialAngle, assets.selectLevel, 1, 0);
  DrawGraph(0, 0, assets.selectFlame, 1);
  DrawRotaGraph(400, 300, 1.0, 0.0, assets.selectBase, 0, 0);
  for (int i = 0; i < kCharacters; ++i) DrawRotaGraph(400, 75 + 50 * i, 1.0, 0.0, assets.portraits[i], 1, 0);
  // Player 1's frame lies on top when both choose the same character.
  const SelectPlayer& p1 = selectPlayers[0];
  const SelectPlayer& p2 = selectPlayers[1];
  DrawRotaGraph(static_cast<int>(p2.frameX), static_cast<int>(p2.frameY), 1.0, 0.0,
                secondPlayerIsCpu ? assets.selectFrameCpu : assets.selectFrame2p, 1, 0);
  DrawRotaGraph(static_cast<int>(p1.frameX), static_cast<int>(p1.frameY), 1.0, 0.0, assets.selectFrame1p, 1, 0);
  for (int i = 0; i < 2; ++i) {
    const SelectPlayer& p = selectPlayers[i];
    if (!inRange(p) || p.confirmed < 0 || p.confirmed > 1) continue;
    DrawRotaGraph(kLooks[i].standX, kLooks[i].standY, 1.0, 0.0, assets.standImages[p.chosenCharacter][p.confirmed], 1,
                  kLooks[i].standTurned);
  }
  if (secondPlayerIsCpu) DrawRotaGraph(kCpuPlateX, kCpuPlateY, 1.0, 0.0, assets.selectCpuPlate, 1, 0);
  DrawStringToHandle(kHintX, kHintY, hint, assets.textColour, assets.fontSmall, 0);
  // Each side's keys under its stand, where a newcomer looks.
  for (int i = 0; i < 2; ++i)
    for (int line = 0; line < 2; ++line)
      if (!underStands[i][line].empty())
        drawCentredSmall(kLooks[i].standX, kUnderStandY + 22 * line, underStands[i][line]);
}

namespace {

// The name of the computer's strength at the second side's dial position (see cpuLevelOfDial).
const char* strengthName() {
  static constexpr Text names[kLevels] = {Text::CpuStrength0, Text::CpuStrength1, Text::CpuStrength2,
                                          Text::CpuStrength4};
  return text(names[selectPlayers[1].chosenLevel & 3]);
}

void drawCharacterScreen() {
  // Without a second person the computer's side tells how a second person on the keyboard joins,
  // and how strong the computer is at the dial's position.
  const std::string under[2][2] = {
      {controlsMoveLine(0), controlsTurnLine(0)},
      {secondPlayerIsCpu ? textWith(Text::SelectJoin, {buttonLabel(1, PlayerButton::Decide)}) : controlsMoveLine(1),
       secondPlayerIsCpu ? std::string(strengthName()) : controlsTurnLine(1)}};
  const std::string hint =
      textWith(secondPlayerIsCpu ? Text::SelectCpuOff : Text::SelectCpuOn, {buttonLabel(0, PlayerButton::Pause)});
  ::drawCharacterScreen(hint.c_str(), under);
}

// The computer's side is steered by player 1 once player 1 has confirmed: player 1 chooses
// its character and level, and cancel steps back one confirmation at a time.
void chooseAgainstComputer() {
  const PlayerButtons& p = playerButtons[0];
  PlayerButtons own{}, computer{};
  if (selectPlayers[0].confirmed == 0) {
    own = p;
  } else if (selectPlayers[1].confirmed == 0) {
    computer = p;
    computer.cancel = 0;
    own.cancel = p.cancel;
  } else {
    computer.cancel = p.cancel;
  }
  playerStep(0, own);
  playerStep(1, computer);
}

}  // namespace

void drawLifeMenu() {
  drawTextMenu(assets.selectBack, kLifeLines, kLifeLineCount, text(Text::LifeHeading), selectCursorX, selectCursorY);
}

void drawMusicMenu() {
  drawTextMenu(assets.selectBack, kMusicLines, kMusicLineCount, text(Text::MusicHeading), kMusicCursorX, selectCursorY);
}

namespace {

// The life and music menus answer either player. Both players' moves are computed from the
// line selected at the start of the frame; the down move is applied last. Returns that line.
int moveSharedCursor(int count) {
  const int entry = selectEntry;
  bool up = false, down = false;
  for (const PlayerButtons& b : playerButtons) {
    up = up || fires(b.up, b.down, kMenuPeriod);
    down = down || fires(b.down, b.up, kMenuPeriod);
  }
  if (up) {
    playEffect(1);
    selectEntry = previousWrapped(entry, count);
  }
  if (down) {
    playEffect(1);
    selectEntry = nextWrapped(entry, count);
  }
  return entry;
}

bool eitherPressed(std::int32_t PlayerButtons::*button) {
  return playerButtons[0].*button == 1 || playerButtons[1].*button == 1;
}

void backToCharacters() {
  selectPlayers[0].confirmed = 0;
  selectPlayers[1].confirmed = 0;
  SelectState = SelectChoose;
  selectEntry = 0;
}

void lifeUpdate() {
  const int entry = moveSharedCursor(kLifeLineCount);
  if (eitherPressed(&PlayerButtons::decide)) {
    playEffect(2);
    if (entry >= 0 && entry < 4) {
      SelectState = SelectMusic;
      const std::int32_t life = kLifeValues[entry];
      matchSetup.lifeMax[0] = life;
      matchSetup.lifeMax[1] = life;
      boards[0].life = life;
      boards[1].life = life;
      selectEntry = 0;
    } else {
      backToCharacters();
    }
  }
  selectCursorY = 200 + 50 * entry;
  if (eitherPressed(&PlayerButtons::cancel)) {
    playEffect(3);
    backToCharacters();
  }
}

void musicUpdate() {
  const int entry = moveSharedCursor(kMusicLineCount);
  if (eitherPressed(&PlayerButtons::decide)) {
    playEffect(2);
    const int pair = musicChoice(entry);
    if (pair >= 0) {
      musicMix.currentPair = pair;
      SelectState = SelectLeave;
    } else {
      SelectState = SelectLife;
      selectEntry = 0;
    }
  }
  selectCursorY = 150 + 50 * entry;
  if (eitherPressed(&PlayerButtons::cancel)) {
    playEffect(3);
    SelectState = SelectLife;
    selectEntry = 0;
  }
}

// The title music and the screen fade out together; then the match begins.
void leave() {
  if (fadeOutToPlay()) {
    SceneId = VersusMode;
    SelectState = SelectInit;
  }
}

}  // namespace

void selectScene() {
  switch (SelectState) {
    case SelectInit:
      resetPlayer(selectPlayers[0]);
      resetPlayer(selectPlayers[1]);
      // Without a second joypad nobody can steer the second side: the computer takes it.
      secondPlayerIsCpu = !joypadConnected(INPUT_PAD2);
      selectEntry = 0;
      selectCursorX = 270;
      selectCursorY = 200;
      bothConfirmedFrames = 0;
      SelectState = SelectChoose;
      drawCharacterScreen();
      break;
    case SelectChoose:
      // Player 1's pause button, unused here otherwise, hands the second side to the computer
      // and back; the side starts its choice over.
      if (playerButtons[0].pause == 1) {
        playEffect(1);
        secondPlayerIsCpu = !secondPlayerIsCpu;
        selectPlayers[1].confirmed = 0;
      }
      // A second person presses player 2's decide key on the keyboard: the side is theirs.
      if (secondPlayerIsCpu && buttonCounters.keyHeld[userSettings.keyboard[1].decide] == 1) {
        playEffect(2);
        secondPlayerIsCpu = false;
        selectPlayers[1].confirmed = 0;
        playerStep(0, playerButtons[0]);
        playerStep(1, PlayerButtons{});
      } else if (secondPlayerIsCpu) {
        chooseAgainstComputer();
      } else {
        playerStep(0, playerButtons[0]);
        playerStep(1, playerButtons[1]);
      }
      if (selectPlayers[0].confirmed == 1 && selectPlayers[1].confirmed == 1) {
        bothConfirmedFrames += 1;
        if (bothConfirmedFrames > kConfirmFrames) SelectState = SelectLife;
      } else {
        bothConfirmedFrames = 0;
      }
      drawCharacterScreen();
      break;
    case SelectLife:
      lifeUpdate();
      drawLifeMenu();
      break;
    case SelectMusic:
      musicUpdate();
      drawMusicMenu();
      break;
    case SelectLeave:
      drawMusicMenu();
      leave();
      break;
    default:
      reportBadState();
      break;
  }
}
