/*
 * Holds the scenes' shared state, starting at Boot, and ends the run on unknown states.
 */
#include "services/scene_state.h"

#include "platform/platform.h"
#include "services/texts.h"

std::int32_t SceneId = Boot;
std::uint8_t quitRequested = 0;
std::int32_t ModeState = 0;
MatchSetup matchSetup{};

void reportBadState() {
  showMessageBox(text(Text::MessageUnknownState));
  quitRequested = 1;
}
