// The end of each stage and of the campaign: the clear bonus and the results screen, the
// ending that fades out over the last results, the credits and the closing picture.
#include <cstdint>
#include <string>

#include "board/board.h"
#include "input/input.h"
#include "modes/mode_common.h"
#include "modes/stage.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/fade.h"
#include "services/scene_state.h"
#include "services/texts.h"

const Text kCreditNames[3] = {
    Text::CreditsTeam,          // planning and programming
    Text::CreditsPictureMaker,  // graphics and cover art: our picture generator
    Text::CreditsMusicMaker,    // music: our sound generator
};

namespace {

// In the order of the board's difficulty, 0 to 3, which resultsDraw uses as the index.
constexpr Text kDifficultyNames[4] = {Text::DifficultyEasy, Text::DifficultyNormal, Text::DifficultyHard,
                                      Text::DifficultyLunatic};

struct CreditLine {
  int x, y;
  Text text;
};

constexpr CreditLine kCredits[6] = {
    {150, 80, Text::CreditsPlanning},      {300, 110, Text::CreditsTeam},  {150, 210, Text::CreditsGraphics},
    {300, 240, Text::CreditsPictureMaker}, {150, 340, Text::CreditsMusic}, {300, 370, Text::CreditsMusicMaker},
};

// The count is 1 on the first frame of a press, so a button kept down does not answer the next
// screen too.
bool decidePressed() { return playerButtons[0].decide == 1; }

void drawCredits() {
  for (const CreditLine& line : kCredits) DrawString(line.x, line.y, text(line.text), assets.textColour, 0);
}

void drawClosingPicture() { DrawRotaGraph(400, 300, 1.0, 0.0, assets.thankYou, 1, 0); }

// The last results stay on screen while everything fades to black.
void drawLastResults() {
  // The portrait is drawn after the dimming to stay bright, and the results lie over both, as on
  // the results screen itself.
  stageSceneDraw(false);
  dimScreen();
  stagePortraitDraw();
  resultsDraw();
}

}  // namespace

// For stage 0, difficulty 1, 25000 points in 3600 frames and a longest chain of 3, the multiplier
// is 2 * 2 * 0.5 = 2 and the stage points 50000. That gives base 5300, chain 30 + 2 * 500 = 1030,
// time 3 + 1 * 250 = 253 and total 6583.
ClearBonus clearBonus(int stage, int difficulty, std::int64_t gained, std::int32_t playFrames, std::int32_t maxChain) {
  ClearBonus b{};
  // The multiplier halves in single precision, as the rest of the game's real arithmetic does.
  const auto multiplier = static_cast<std::int64_t>(static_cast<float>((difficulty + 1) * (stage + 2)) * 0.5f);
  b.stagePoints = multiplier * gained;
  const std::int64_t seconds = playFrames / 60;
  // The + 1 avoids dividing by 0 in the first second. Whole division brings the factor to 0 for
  // long stages: in stages 0 and 1 from 120 seconds on, which leaves the flat 3.
  const std::int64_t timeFactor = 120 * ((stage + 2) / 2) / (seconds + 1);
  b.time = 3 + timeFactor * (b.stagePoints / 200);
  // Whole division pairs the chain lengths: 2 and 3 both count double, 4 and 5 triple.
  b.chain = 30 + ((maxChain + 2) / 2) * (b.stagePoints / 100);
  b.base = b.stagePoints / 10 + 300;
  b.total = b.base + b.chain + b.time;
  return b;
}

// The first call adds the bonus to the score and ignores the button; later calls wait for a press.
// The step returns to 0 on leaving, or the next stage would get no bonus of its own.
int resultsStep() {
  StageRun& s = stageRun;
  Board& board = boards[0];
  if (s.resultsStep == 0) {
    s.bonus = clearBonus(s.current, board.difficulty, static_cast<std::int64_t>(board.score) - s.scoreAtStart,
                         s.playFrames, s.maxChain);
    // The bonus can exceed what the score holds; the score stops at its cap.
    const std::int64_t score = static_cast<std::int64_t>(board.score) + s.bonus.total;
    board.score = static_cast<std::int32_t>(score >= SCORE_MAX ? SCORE_MAX : score);
    s.resultsStep = 1;
    return 0;
  }
  if (s.resultsStep == 1 && decidePressed()) {
    s.resultsStep = 0;
    return 1;
  }
  return 0;
}

void resultsDraw() {
  const StageRun& s = stageRun;
  const std::uint32_t colour = assets.textColour;
  const int font = assets.fontLarge;
  DrawString(20, 100, text(Text::ResultsBonus), colour, 0);
  const int difficulty = boards[0].difficulty;
  // An unknown difficulty leaves the line out rather than reading outside the names.
  if (difficulty >= 0 && difficulty <= 3)
    DrawString(100, 130, textWith(Text::ResultsDifficulty, {text(kDifficultyNames[difficulty])}).c_str(), colour, 0);
  // Uses current, not number, because resultsState has already raised number when the leaving
  // frame is drawn. The text goes through %s so that a percent sign in it is not read as a format.
  DrawFormatStringToHandle(20, 200, colour, font, "%s",
                           textWith(Text::ResultsStage, {std::to_string(s.current + 1)}).c_str());
  DrawFormatStringToHandle(250, 230, colour, font, "+%lld", static_cast<long long>(s.bonus.base));
  DrawFormatStringToHandle(20, 280, colour, font, "%s",
                           textWith(Text::ResultsTime, {std::to_string(s.playFrames / 60)}).c_str());
  DrawFormatStringToHandle(250, 310, colour, font, "+%lld", static_cast<long long>(s.bonus.time));
  DrawFormatStringToHandle(20, 360, colour, font, "%s",
                           textWith(Text::ResultsChain, {std::to_string(s.maxChain)}).c_str());
  DrawFormatStringToHandle(250, 390, colour, font, "+%lld", static_cast<long long>(s.bonus.chain));
  DrawString(200, 500, text(Text::ResultsNext), colour, 0);
}

// Each state draws its picture before calling the fade, which has to lie over it, and moves on
// when the fade returns 1. Presses count only in StageCredits and StageClosing, not during the
// fades.
void endingStep() {
  switch (ModeState) {
    case StageEnding:
      drawLastResults();
      if (screenFade(60, assets.fadeBlack, 0.0f, 255.0f) == 1) ModeState = StageCreditsIn;
      break;
    case StageCreditsIn:
      drawCredits();
      if (screenFade(60, assets.fadeBlack, 255.0f, 0.0f) == 1) ModeState = StageCredits;
      break;
    case StageCredits:
      drawCredits();
      if (decidePressed()) ModeState = StageCreditsOut;
      break;
    case StageCreditsOut:
      drawCredits();
      if (screenFade(60, assets.fadeBlack, 0.0f, 255.0f) == 1) ModeState = StageClosingIn;
      break;
    case StageClosingIn:
      drawClosingPicture();
      if (screenFade(60, assets.fadeBlack, 255.0f, 0.0f) == 1) ModeState = StageClosing;
      break;
    case StageClosing:
      drawClosingPicture();
      if (decidePressed()) ModeState = StageClosingOut;
      break;
    case StageClosingOut:
      drawClosingPicture();
      if (screenFade(60, assets.fadeBlack, 0.0f, 255.0f) == 1) {
        SceneId = Title;
        ModeState = 0;
      }
      break;
    default:
      reportBadState();
      break;
  }
}
