#pragma once
// Every image, sound and font handle, loaded once at boot and kept until shut-down.

#include <cstdint>

struct BgmPair {
  std::int32_t normal;
  std::int32_t hurried;
};

struct AssetTable {
  std::int32_t logo;
  std::int32_t fadeBlack;
  std::int32_t cellImages[128][8];  // [kind * 32 + colour][frame a..e]
  std::int32_t boardMarker;         // mani.png
  std::int32_t boardFlash;          // whitebl.png
  std::int32_t stageFaces[10][6];
  std::int32_t stageIntro[10];
  std::int32_t stageIntroName[10];
  std::int32_t portraits[10];
  std::int32_t standImages[10][4];

  std::int32_t back, back1, back2;
  std::int32_t frame1p, frame2p, frameEndless;  // 1p_waku, 2p_waku, 1p_daradara
  std::int32_t life1p, life2p, lifeGauge;       // 1p_life, 2p_life, life
  std::int32_t thankYou;
  std::int32_t titleBack, titleObject, titlePrompt, titleLogo;  // Tback, Tobj, Tple, Tlogo
  std::int32_t menuOnePlayer, menuTwoPlayers, menuOptions, menuEnd, menuCursor, menuOnline;
  std::int32_t optionBar, optionPanel;  // opber, opkaba
  std::int32_t ready, start;            // Pready, Pstart
  std::int32_t pauseWindow, pauseCursor;
  std::int32_t gameOverWindow, gameOverCursor, gameOver;
  std::int32_t hitFlash;  // Fl
  std::int32_t selectBack, selectFlame, selectBase, selectFrame1p, selectFrame2p, selectLevel;
  std::int32_t selectFrameCpu, selectCpuPlate;  // CHwakuCPU, CHcpu: the computer opponent
  // The pictures that carry words, in each language (by Language): the pictures above are the
  // run's language's (useLanguagePictures). The menu cards in the order of menuCards below.
  std::int32_t titlePromptIn[2], pauseWindowIn[2], gameOverWindowIn[2];
  std::int32_t menuCardsIn[2][5], frameEndlessIn[2], thankYouIn[2], gameOverWindowOnlineIn[2];
  // The game-over window of online matches, whose second choice leads to the character select.
  std::int32_t gameOverWindowOnline;
  std::int32_t keyCap;  // Tkey: an empty key cap, stretched under the name of a mapped key

  std::int32_t fontLarge, fontMedium, fontSmall;
  std::int32_t fontLabel;  // 22 pixels: words beside numbers where the Japanese ones are shorter
  std::uint32_t textColour, accentColour;

  BgmPair bgm[32];
  std::int32_t titleMusic;
  std::int32_t seSlots[32];
};

extern AssetTable assets;

// Points the pictures that carry words at the run's language's (after a change of language).
void useLanguagePictures();
