// The main menu: five picture entries (one player, two players, online play, options, end) and
// a sliding cursor. It also hosts the options and key configuration screens as its own
// sub-states.
#include "input/input.h"
#include "menus/menus.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/music.h"
#include "services/scene_state.h"

// Each frame mainMenuScene runs the one sub-state held here. In MenuRun, player 1's buttons pick
// an entry, the entry sets the cursor's target, and the menu is drawn with the cursor on its way
// there. The options and key configuration steps write this variable themselves to move on or come
// back, so a change made during a frame shows on the next one.
std::int32_t MainMenuState = MenuInit;
std::int32_t MainMenuEntry = EntryOnePlayer;
double cursorX = 0.0, cursorY = 0.0, targetX = 0.0, targetY = 0.0;

namespace {

// The target is where the cursor slides to; drawMenu adds 50 to both coordinates. For one player,
// 50,150 puts the cursor's centre at 100,200, which is 100 left of the picture's centre.
struct EntryLook {
  std::int32_t entry;
  int pictureX, pictureY;
  double targetX, targetY;
};

// In the order of drawMenu's picture list, not by entry number: EntryOnline is 2 but stands at
// index 4. updateMenu picks its rows by these positions too.
constexpr EntryLook kEntries[5] = {
    {EntryOnePlayer, 200, 200, 50, 150}, {EntryTwoPlayers, 450, 200, 300, 150}, {EntryOptions, 325, 375, 175, 325},
    {EntryEnd, 575, 375, 425, 325},      {EntryOnline, 700, 200, 550, 150},
};

void moveTo(std::int32_t entry) {
  MainMenuEntry = entry;
  playEffect(1);
}

void drawMenu() {
  DrawGraph(0, 0, assets.titleBack, 0);
  const int pictures[5] = {assets.menuOnePlayer, assets.menuTwoPlayers, assets.menuOptions, assets.menuEnd,
                           assets.menuOnline};
  for (int i = 0; i < 5; ++i) DrawRotaGraph(kEntries[i].pictureX, kEntries[i].pictureY, 1.0, 0.0, pictures[i], 1, 0);
  DrawRotaGraph(static_cast<int>(cursorX) + 50, static_cast<int>(cursorY) + 50, 1.0, 0.0, assets.menuCursor, 1, 0);
}

// Handles the entry selected at the start of the frame: every check runs against that entry.
void updateMenu() {
  keepTitleMusicPlaying();
  const PlayerButtons& p = playerButtons[0];
  const bool decide = p.decide == 1;
  const bool up = fires(p.up, p.down, 24);
  const bool down = fires(p.down, p.up, 24);
  const bool left = fires(p.left, p.right, 24);
  const bool right = fires(p.right, p.left, 24);
  // moveTo changes MainMenuEntry, so the switch works on a copy. With right and down together on
  // the first entry both moves run, and the later one, to the options, stays.
  const std::int32_t entry = MainMenuEntry;
  const EntryLook* look = nullptr;
  switch (entry) {
    case EntryOnePlayer:
      if (decide) {
        playEffect(2);
        // Left at MenuInit so that the next visit starts over on the first entry.
        MainMenuState = MenuInit;
        SceneId = PlaySetup;
      }
      if (right) moveTo(EntryTwoPlayers);
      if (down) moveTo(EntryOptions);
      look = &kEntries[0];
      break;
    case EntryTwoPlayers:
      if (decide) {
        playEffect(2);
        MainMenuState = MenuInit;
        SceneId = CharacterSelect;
      }
      if (right) moveTo(EntryOnline);
      if (left) moveTo(EntryOnePlayer);
      if (down) moveTo(EntryEnd);
      look = &kEntries[1];
      break;
    case EntryOnline:
      if (decide) {
        playEffect(2);
        MainMenuState = MenuInit;
        SceneId = OnlineMenu;
      }
      if (left) moveTo(EntryTwoPlayers);
      if (down) moveTo(EntryEnd);
      look = &kEntries[4];
      break;
    case EntryOptions:
      if (decide) {
        playEffect(2);
        MainMenuState = MenuOptions;
        optionsBegin();
      }
      if (left) moveTo(EntryOnePlayer);
      if (up) moveTo(EntryOnePlayer);
      if (right) moveTo(EntryEnd);
      look = &kEntries[2];
      break;
    case EntryEnd:
      if (decide) SceneId = Quit;
      if (up) moveTo(EntryTwoPlayers);
      if (left) moveTo(EntryOptions);
      if (right) moveTo(EntryOnline);
      look = &kEntries[3];
      break;
    default:
      // Returns before look, still null here, is read.
      reportBadState();
      return;
  }
  targetX = look->targetX;
  targetY = look->targetY;
  approach(cursorX, targetX, 0.25);
  approach(cursorY, targetY, 0.25);
}

}  // namespace

void mainMenuScene() {
  switch (MainMenuState) {
    case MenuInit:
      MainMenuEntry = EntryOnePlayer;
      // The cursor starts in the top-left corner and slides to the first entry once MenuRun sets
      // its target.
      cursorX = cursorY = targetX = targetY = 0.0;
      MainMenuState = MenuRun;
      drawMenu();
      break;
    case MenuRun:
      updateMenu();
      drawMenu();
      break;
    case MenuOptions:
      optionsStep();
      optionsDraw();
      break;
    case MenuKeyConfig1P:
      keyConfigStep(0);
      keyConfigDraw(0);
      break;
    case MenuKeyConfig2P:
      keyConfigStep(1);
      keyConfigDraw(1);
      break;
    case MenuKeyboardConfig:
      keyboardConfigStep();
      keyboardConfigDraw();
      break;
    default:
      reportBadState();
      break;
  }
}
