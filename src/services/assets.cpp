// The asset table every scene draws and plays from, filled by the boot scene.
#include "services/assets.h"

#include "services/texts.h"

AssetTable assets{};

void useLanguagePictures() {
  const int language = gameLanguage == Language::English ? 1 : 0;
  assets.titlePrompt = assets.titlePromptIn[language];
  assets.pauseWindow = assets.pauseWindowIn[language];
  assets.gameOverWindow = assets.gameOverWindowIn[language];
}
