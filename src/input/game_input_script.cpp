#include "input/game_input_script.h"

#include <cstring>
#include <utility>

#include "match/input_script.h"
#include "platform/platform.h"
#include "platform/replaying.h"

static_assert(InputControls::KeyUp == KEY_UP && InputControls::KeyDown == KEY_DOWN &&
                  InputControls::KeyLeft == KEY_LEFT && InputControls::KeyRight == KEY_RIGHT &&
                  InputControls::KeyZ == KEY_Z && InputControls::KeyX == KEY_X && InputControls::KeySpace == KEY_SPACE,
              "input scripts name the game's own key codes");

namespace {

// Turns the script's controls (keyboard codes, then the bits of both joypads) into the raw
// keyboard and joypad state the platform reports.
class ScriptedRawInput final : public GameInputScript {
 public:
  explicit ScriptedRawInput(InputScript script) : player_(std::move(script), InputControls::GAME_CONTROL_COUNT) {}

  void apply(int pass) override {
    player_.advanceTo(pass);
    std::uint8_t keys[256];
    for (int code = 0; code < 256; ++code) keys[code] = player_.isDown(code) ? 1 : 0;
    std::uint32_t pads[2] = {0, 0};
    for (int bit = 0; bit < 32; ++bit) {
      if (player_.isDown(InputControls::PAD1_BASE + bit)) pads[0] |= 1u << bit;
      if (player_.isDown(InputControls::PAD2_BASE + bit)) pads[1] |= 1u << bit;
    }
    setScriptedInput(keys, pads[0], pads[1]);
  }

 private:
  InputScriptPlayer player_;
};

}  // namespace

std::unique_ptr<GameInputScript> loadGameInputScript(const std::string& path, std::string& error) {
  InputScript script;
  if (!loadInputScript(path, InputControls::gameControls(), script, error)) return nullptr;
  // A joypad counts as connected for the whole run exactly when the script uses it.
  bool pads[2] = {false, false};
  for (const InputEvent& event : script.events) {
    if (event.control >= InputControls::PAD2_BASE && event.control < InputControls::PAD2_BASE + 32)
      pads[1] = true;
    else if (event.control >= InputControls::PAD1_BASE && event.control < InputControls::PAD1_BASE + 32)
      pads[0] = true;
  }
  setScriptedJoypads(pads[0], pads[1]);
  return std::make_unique<ScriptedRawInput>(std::move(script));
}
