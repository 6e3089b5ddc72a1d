#include "app/scene.h"

#include "platform/platform.h"

std::int32_t SceneId = Boot;
std::uint8_t quitRequested = 0;
std::int32_t ModeState = 0;

void reportBadState() {
  showMessageBox("不明な操作です。");
  quitRequested = 1;
}

void dispatchScene() {}
