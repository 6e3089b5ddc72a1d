// The one-player setup: play style, difficulty and (for the endless mode) music, as text
// menus over the title background; the last decision fades into the chosen mode.
#include "board/board.h"
#include "input/input.h"
#include "menus/menus.h"
#include "menus/text_menu.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/scene_state.h"

// Runs the one-player setup as a state machine, one SetupState per call of setupScene. A menu
// state first updates, which may change SetupState, and then draws its own menu, so the old menu
// is shown once more on the frame of a decision. The style decision sets both the scene to enter
// and the state that follows the difficulty, which is how the endless path gets its music menu.
// The menus share setupEntry and the cursor position, so a change of menu has to put the entry
// back to 0. The leaving states repeat the last menu until the fade is done.
std::int32_t SetupState = SetupInit;
std::int32_t setupEntry = 0;
std::int32_t setupCursorX = 270, setupCursorY = 200;
std::int32_t setupNextScene = StageMode;
std::int32_t setupAfterDifficulty = SetupLeaveFromDifficulty;

const Text kMusicTitles[5] = {Text::MusicTsumiage, Text::MusicMarsh, Text::MusicPanic, Text::MusicKomorebi,
                              Text::MusicYunagi};

const MenuLine kMusicLines[kMusicLineCount] = {{Text::MusicRandom, 150, 150},   {Text::MusicTsumiage, 150, 200},
                                               {Text::MusicMarsh, 150, 250},    {Text::MusicPanic, 150, 300},
                                               {Text::MusicKomorebi, 150, 350}, {Text::MusicYunagi, 150, 400},
                                               {Text::MenuBack, 150, 450}};

// The panel is drawn with transparency over the opaque background, so this order matters. A null
// heading draws none.
void drawMenuPanel(int background, const char* heading) {
  DrawGraph(0, 0, background, 0);
  DrawGraph(0, 0, assets.optionPanel, 1);
  if (heading) DrawString(300, 50, heading, assets.textColour, 0);
}

void drawTextMenu(int background, const MenuLine* lines, int count, const char* heading, int arrowX, int arrowY) {
  drawMenuPanel(background, heading);
  for (int i = 0; i < count; ++i) DrawString(lines[i].x, lines[i].y, text(lines[i].text), assets.textColour, 0);
  DrawString(arrowX, arrowY, text(Text::MenuCursor), assets.textColour, 0);
}

int musicChoice(int entry) {
  if (entry == 0) return GetRand(4);
  if (entry >= 1 && entry <= 5) return entry - 1;
  return -1;
}

// Has to be called on every frame of the fade. Both fades are given 30 frames, and the screen fade
// alone decides when it is over.
bool fadeOutToPlay() {
  volumeFade(30, static_cast<float>(musicMix.bgmLevel), 0.0f, assets.titleMusic);
  return screenFade(30, assets.fadeBlack, 0.0f, 255.0f) == 1;
}

namespace {

constexpr MenuLine kStyleLines[] = {
    {Text::SetupStage, 300, 200}, {Text::SetupEndless, 300, 250}, {Text::MenuBack, 300, 300}};
constexpr MenuLine kDifficultyLines[] = {{Text::DifficultyEasy, 300, 200},
                                         {Text::DifficultyNormal, 300, 250},
                                         {Text::DifficultyHard, 300, 300},
                                         {Text::DifficultyLunatic, 300, 350},
                                         {Text::MenuBack, 300, 400}};

// The line count comes from the array type, so a menu can gain lines without a separate count to
// keep in step.
template <std::size_t N>
void drawMenu(const MenuLine (&lines)[N], const char* heading, int cursorX) {
  drawTextMenu(assets.titleBack, lines, static_cast<int>(N), heading, cursorX, setupCursorY);
}

void drawStyle() { drawMenu(kStyleLines, nullptr, setupCursorX); }
void drawDifficulty() { drawMenu(kDifficultyLines, nullptr, setupCursorX); }
// The music lines begin at x 150 rather than 300, so the arrow shifts by the same 150: 270 - 150 =
// 120.
void drawMusic() { drawMenu(kMusicLines, text(Text::MusicHeading), setupCursorX - 150); }

// Up and down wrap around the menu; both act on the entry selected at the start of the frame.
// Returns that entry, which the decision and the cursor position also use.
template <std::size_t N>
int moveCursor(const MenuLine (&)[N]) {
  const PlayerButtons& p = playerButtons[0];
  const int count = static_cast<int>(N);
  const int entry = setupEntry;
  if (fires(p.up, p.down, 24)) {
    playEffect(1);
    setupEntry = previousWrapped(entry, count);
  }
  // If both directions fire in one frame, this one wins, because it starts again from the same old
  // entry.
  if (fires(p.down, p.up, 24)) {
    playEffect(1);
    setupEntry = nextWrapped(entry, count);
  }
  // The old entry is returned, so after a move the arrow follows one frame later, and a decision
  // made on the frame of a move takes the line the arrow was on.
  return entry;
}

bool cancelPressed() { return playerButtons[0].cancel == 1; }
bool decidePressed() { return playerButtons[0].decide == 1; }

void updateStyle() {
  const int entry = moveCursor(kStyleLines);
  if (decidePressed()) {
    playEffect(2);
    if (entry == 0 || entry == 1) {
      // The scene is only noted here; leave() enters it once the fade has ended.
      setupNextScene = entry == 0 ? StageMode : EndlessMode;
      setupAfterDifficulty = entry == 0 ? SetupLeaveFromDifficulty : SetupMusic;
      SetupState = SetupDifficulty;
      setupEntry = 0;
    } else {
      SetupState = SetupInit;
      SceneId = MainMenu;
    }
  }
  // Uses the entry from before any reset, so the arrow stays on the decided line in this frame's
  // drawing.
  setupCursorY = kStyleLines[entry].y;
  // Checked after the decision, so when both buttons are pressed in one frame the cancel sets the
  // final state.
  if (cancelPressed()) {
    playEffect(3);
    SetupState = SetupInit;
    SceneId = MainMenu;
  }
}

void updateDifficulty() {
  const int entry = moveCursor(kDifficultyLines);
  if (decidePressed()) {
    playEffect(2);
    if (entry <= 3) {
      boards[0].difficulty = static_cast<std::uint8_t>(entry);
      SetupState = setupAfterDifficulty;
    } else {
      SetupState = SetupStyle;
    }
    setupEntry = 0;
  }
  // When the difficulty leads straight to the fade, this height stays in place and the arrow rests
  // on the chosen difficulty throughout.
  setupCursorY = kDifficultyLines[entry].y;
  if (cancelPressed()) {
    playEffect(3);
    SetupState = SetupStyle;
    setupEntry = 0;
  }
}

void updateMusic() {
  const int entry = moveCursor(kMusicLines);
  if (decidePressed()) {
    playEffect(2);
    const int pair = musicChoice(entry);
    if (pair >= 0) {
      SetupState = SetupLeaveFromMusic;
      musicMix.currentPair = pair;
    } else {
      SetupState = SetupDifficulty;
      setupEntry = 0;
    }
  }
  setupCursorY = kMusicLines[entry].y;
  if (cancelPressed()) {
    playEffect(3);
    SetupState = SetupDifficulty;
    // The music menu has seven lines and the difficulty menu five: an entry of 6 carried over
    // would read past the end of kDifficultyLines.
    setupEntry = 0;
  }
}

// The title music and the screen fade out together; then the chosen mode begins.
void leave() {
  if (fadeOutToPlay()) {
    SceneId = setupNextScene;
    // The next visit then starts at the style menu with a fresh cursor.
    SetupState = SetupInit;
  }
}

}  // namespace

void setupScene() {
  switch (SetupState) {
    // Draws the style menu without reading any buttons; input counts from the next call.
    case SetupInit:
      setupEntry = 0;
      setupCursorX = 270;
      setupCursorY = 200;
      SetupState = SetupStyle;
      drawStyle();
      break;
    case SetupStyle:
      updateStyle();
      drawStyle();
      break;
    case SetupDifficulty:
      updateDifficulty();
      drawDifficulty();
      break;
    case SetupMusic:
      updateMusic();
      drawMusic();
      break;
    case SetupLeaveFromMusic:
      drawMusic();
      leave();
      break;
    case SetupLeaveFromDifficulty:
      drawDifficulty();
      leave();
      break;
    default:
      reportBadState();
      break;
  }
}
