// The asset table every scene draws and plays from, filled by the boot scene.
#include "services/assets.h"

#include "archive/vfs.h"
#include "services/texts.h"

AssetTable assets{};

// Only copies handles already held in the per-language arrays and loads nothing, so those arrays
// must be filled first. It can be called again after each change of language.
void useLanguagePictures() {
  const int language = gameLanguage == Language::English ? 1 : 0;
  setArchiveMessagesEnglish(language == 1);
  assets.titlePrompt = assets.titlePromptIn[language];
  assets.pauseWindow = assets.pauseWindowIn[language];
  assets.gameOverWindow = assets.gameOverWindowIn[language];
  assets.gameOverWindowOnline = assets.gameOverWindowOnlineIn[language];
  // The order must match the second index of menuCardsIn: 3 is the end card, 4 the online one.
  std::int32_t* const menuCards[5] = {&assets.menuOnePlayer, &assets.menuTwoPlayers, &assets.menuOptions,
                                      &assets.menuEnd, &assets.menuOnline};
  for (int i = 0; i < 5; ++i) *menuCards[i] = assets.menuCardsIn[language][i];
  assets.frameEndless = assets.frameEndlessIn[language];
  assets.thankYou = assets.thankYouIn[language];
}
