#include "app/scene.h"

#include "app/scenes.h"
#include "menus/menus.h"
#include "modes/modes.h"
#include "online/online_menus.h"
#include "platform/platform.h"
#include "services/texts.h"

void resetSceneStates() {
  TitleState = TitleInit;
  MainMenuState = MenuInit;
  SetupState = SetupInit;
  SelectState = SelectInit;
  OnlineMenuState = OnlineMenuInit;
  OnlineSelectState = OnlineSelectInit;
  ModeState = 0;
}

void dispatchScene() {
  switch (SceneId) {
    case Boot:
      bootScene();
      break;
    case Title:
      titleScene();
      break;
    case MainMenu:
      // Every play mode starts from its state 0 when entered later.
      ModeState = 0;
      mainMenuScene();
      break;
    case PlaySetup:
      setupScene();
      break;
    case EndlessMode:
      endlessModeScene();
      break;
    case CharacterSelect:
      selectScene();
      break;
    case StageMode:
      stageModeScene();
      break;
    case VersusMode:
      versusModeScene();
      break;
    case OnlineMenu:
      onlineMenuScene();
      break;
    case OnlineSelect:
      onlineSelectScene();
      break;
    case Quit:
      quitRequested = 1;
      break;
    default:
      // Scene numbers outside the table run nothing: the pass still clears, paces and presents.
      break;
  }
}
