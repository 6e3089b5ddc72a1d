// Joypads plugged in and pulled out while the game runs, with SDL's virtual joysticks: a pad
// that is gone reads 0, a pad that comes back serves the same player, and pulling out a pad
// that serves a player during play opens the pause window, in every mode.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/scene.h"
#include "headless_support.h"
#include "input/input.h"
#include "menus/menus.h"
#include "modes/bots.h"
#include "modes/sequences.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "records/replay.h"
#include "services/assets.h"
#include "services/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDecideBit = 1u << 5;  // the default decide: button 2, a controller's A
constexpr std::uint32_t kPauseBit = 1u << 13;  // the default pause: button 10, Start

// A game controller made by SDL, told apart from others by its product number.
class VirtualPad {
 public:
  explicit VirtualPad(Uint16 product) : product_(product) {}
  ~VirtualPad() { unplug(); }

  void plug() {
    ASSERT_EQ(handle_, nullptr);
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x1234;
    desc.product_id = product_;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    const std::string name = "test pad " + std::to_string(product_);
    desc.name = name.c_str();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    handle_ = SDL_JoystickOpen(index);
    ASSERT_NE(handle_, nullptr) << SDL_GetError();
  }

  void unplug() {
    if (!handle_) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(handle_);
    SDL_JoystickClose(handle_);
    handle_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }

  void press(SDL_GameControllerButton button, bool down) {
    ASSERT_NE(handle_, nullptr);
    SDL_JoystickSetVirtualButton(handle_, button, down ? 1 : 0);
  }

  bool plugged() const { return handle_ != nullptr; }

 private:
  Uint16 product_;
  SDL_Joystick* handle_ = nullptr;
};

class JoypadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kubelo_joypad_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    settingsFilePath = (dir / "kubelo.sav").string();
    // Games are recorded into "replays" in the working folder.
    previousFolder = fs::current_path();
    fs::current_path(dir);
    PlatformConfig config;
    config.headless = true;
    config.joypads = true;
    platformConfigure(config);
  }
  void TearDown() override {
    padA.unplug();
    padB.unplug();
    fs::current_path(previousFolder);
    fs::remove_all(dir);
  }

  // A save file with the default key configuration; player 1 on joypad 1 too when asked.
  void writeSave(bool p1UsesJoypad) {
    const std::int32_t words[21] = {
        0, 0, 3, 10, 1, 2, 0, 3, 5, 6, 13, 4, 33, 34, 32, 35, 37, 38, 45, 36, p1UsesJoypad ? 1 : 0};
    std::ofstream out(settingsFilePath, std::ios::binary);
    for (std::int32_t w : words)
      for (int b = 0; b < 4; ++b) out.put(static_cast<char>((static_cast<std::uint32_t>(w) >> (8 * b)) & 0xFF));
  }

  // Lets the platform see the devices come and go.
  static void pump() { ASSERT_EQ(ProcessMessage(), 0); }

  fs::path dir, previousFolder;
  VirtualPad padA{1}, padB{2};
};

TEST_F(JoypadTest, AGonePadReadsZeroAndAReturningPadServesItsOwnJoypad) {
  ASSERT_EQ(GameLib_Init(), 0);
  padA.plug();
  pump();
  padB.plug();
  pump();
  padA.press(SDL_CONTROLLER_BUTTON_A, true);
  padB.press(SDL_CONTROLLER_BUTTON_START, true);
  pump();
  EXPECT_EQ(static_cast<std::uint32_t>(GetJoypadInputState(1)), kDecideBit);
  EXPECT_EQ(static_cast<std::uint32_t>(GetJoypadInputState(2)), kPauseBit);
  refreshPadCounters();
  EXPECT_EQ(buttonCounters.padHeld[5], 1);
  EXPECT_EQ(buttonCounters.padHeld[32 + 13], 1);

  // Pulled out with its button held: it reads 0 at once and is reported gone once.
  padA.unplug();
  pump();
  EXPECT_EQ(GetJoypadInputState(1), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(GetJoypadInputState(2)), kPauseBit);
  refreshPadCounters();
  EXPECT_EQ(padUnplugged[0], 1);
  EXPECT_EQ(padUnplugged[1], 0);
  EXPECT_EQ(buttonCounters.padHeld[5], 0);
  EXPECT_EQ(buttonCounters.padHeld[32 + 13], 2);
  refreshPadCounters();
  EXPECT_EQ(padUnplugged[0], 0) << "reported in one pass only";

  // Both gone, then back in the other order: each serves the joypad it served before.
  padB.unplug();
  pump();
  EXPECT_EQ(GetJoypadInputState(2), 0);
  EXPECT_EQ(joypadUnplugged(2), 1);
  EXPECT_EQ(joypadUnplugged(2), 0);
  padB.plug();
  pump();
  padA.plug();
  pump();
  padA.press(SDL_CONTROLLER_BUTTON_A, true);
  padB.press(SDL_CONTROLLER_BUTTON_START, true);
  pump();
  EXPECT_EQ(static_cast<std::uint32_t>(GetJoypadInputState(1)), kDecideBit);
  EXPECT_EQ(static_cast<std::uint32_t>(GetJoypadInputState(2)), kPauseBit);

  // A third pad finds both joypads taken; once one is free, it takes that one.
  VirtualPad padC{3};
  padC.plug();
  pump();
  padC.press(SDL_CONTROLLER_BUTTON_B, true);
  pump();
  EXPECT_EQ(static_cast<std::uint32_t>(GetJoypadInputState(1)), kDecideBit);
  padA.unplug();
  pump();
  EXPECT_EQ(GetJoypadInputState(1), 0) << "a device already plugged in is not moved over by itself";
  padC.unplug();
  pump();
  padC.plug();
  pump();
  padC.press(SDL_CONTROLLER_BUTTON_B, true);
  pump();
  EXPECT_EQ(static_cast<std::uint32_t>(GetJoypadInputState(1)), 1u << 6) << "the free joypad goes to a new pad";
  padC.unplug();
  padB.unplug();
  pump();
  EXPECT_EQ(GetJoypadInputState(1), 0);
  EXPECT_EQ(GetJoypadInputState(2), 0);
  GameLib_End();
}

struct UnplugCase {
  const char* name;
  std::int32_t mode;
  std::int32_t playState, pausedState;
  bool p1UsesJoypad;
  int pad;  // 0: joypad 1, 1: joypad 2
  bool pauses;
  bool computerPlaysTwo = false;  // the computer plays the second side of the match
};

class UnplugDuringPlay : public JoypadTest, public ::testing::WithParamInterface<UnplugCase> {};

// The mode runs from its start; a while into play one joypad is pulled out, later plugged in
// again and used, then pulled out and plugged in once more while the game goes on. The game's
// replay plays back the same, pause included.
TEST_P(UnplugDuringPlay, PausesOnlyForAPadThatServesAPlayer) {
  const UnplugCase& c = GetParam();
  writeSave(c.p1UsesJoypad);
  VirtualPad* pads[2] = {&padA, &padB};
  VirtualPad& pad = *pads[c.pad];
  int playPasses = 0, unpluggedAt = 0, pluggedAgainAt = 0;
  bool pausedAfterUnplug = false, pauseSound = false, servesAgain = false, stillPaused = false;
  RunOptions options;
  options.startScene = c.mode;
  options.frames = 1400;
  options.recordReplays = true;
  options.feedInput = [&](int pass) {
    if (pass == 1) {
      padA.plug();
      padB.plug();
      matchSetup.lifeMax[0] = matchSetup.lifeMax[1] = 25000;  // the life menu's first value
      secondPlayerIsCpu = c.computerPlaysTwo;
    }
    if (SceneId != c.mode) return;
    // Without the game's data the boot scene loaded no sounds: a stand-in for the pause sound
    // shows when it plays.
    if (assets.seSlots[0] <= 0) assets.seSlots[0] = registerSilentSound("se2.wav");
    if (unpluggedAt == 0) {
      playPasses = ModeState == c.playState ? playPasses + 1 : 0;
      if (playPasses == 30) {
        pad.unplug();
        unpluggedAt = pass;
      }
      return;
    }
    if (pass == unpluggedAt + 1) {
      pausedAfterUnplug = ModeState == c.pausedState && pauseMenu.windowTargetY == 300.0;
      for (const SoundOp& op : passSoundOps()) pauseSound = pauseSound || (op.op == "play" && op.file == "se2.wav");
      return;
    }
    if (pass == unpluggedAt + 40) {
      pad.plug();
      pluggedAgainAt = pass;
    }
    // Button 1 (a controller's X) drives no player by default, so using it changes nothing.
    if (pass == pluggedAgainAt + 2) pad.press(SDL_CONTROLLER_BUTTON_X, true);
    if (pass == pluggedAgainAt + 4) {
      servesAgain = buttonCounters.padHeld[c.pad * 32 + 4] > 0 && buttonCounters.padHeld[(1 - c.pad) * 32 + 4] == 0;
      pad.press(SDL_CONTROLLER_BUTTON_X, false);
    }
    if (pass == pluggedAgainAt + 10) pad.unplug();
    if (pass == pluggedAgainAt + 12) {
      stillPaused = ModeState == c.pausedState;
      pad.plug();
    }
  };
  ASSERT_EQ(runGame(options), 0);
  secondPlayerIsCpu = false;
  ASSERT_GT(unpluggedAt, 0) << "play was reached";
  EXPECT_EQ(pausedAfterUnplug, c.pauses);
  EXPECT_EQ(pauseSound, c.pauses) << "the pause window opens with its sound, as a pause press does";
  EXPECT_TRUE(servesAgain) << "the pad plugged in again serves the same joypad";
  if (c.pauses) {
    EXPECT_TRUE(stillPaused) << "pulling a pad out while paused leaves the game paused";
  }
  EXPECT_EQ(SceneId, c.mode) << "the game goes on";

  std::vector<fs::path> replays;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir / "replays")) replays.push_back(entry.path());
  ASSERT_EQ(replays.size(), 1u);
  replay::Recording recording;
  std::string error;
  ASSERT_TRUE(loadReplay(replays[0].string(), recording, error)) << error;
  PlatformConfig config;
  config.headless = true;
  platformConfigure(config);
  RunOptions check;
  check.replay = &recording;
  check.replayCheck = true;
  ASSERT_EQ(runGame(check), 0);
  ASSERT_NE(replayPlayback(), nullptr);
  EXPECT_EQ(replayPlayback()->end, ReplayEnd::Finished)
      << replayPlayback()->apartWhy << " at pass " << replayPlayback()->apartAt;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnplugDuringPlay,
    ::testing::Values(UnplugCase{"EndlessPlayerOnesPad", EndlessMode, 2, 3, true, 0, true},
                      UnplugCase{"EndlessPadTwo", EndlessMode, 2, 3, true, 1, false},
                      UnplugCase{"EndlessPadOneUnused", EndlessMode, 2, 3, false, 0, false},
                      UnplugCase{"StagePlayerOnesPad", StageMode, 8, 12, true, 0, true},
                      UnplugCase{"StagePadTwo", StageMode, 8, 12, true, 1, false},
                      UnplugCase{"VersusPlayerTwosPad", VersusMode, 2, 3, false, 1, true},
                      UnplugCase{"VersusPadOneUnused", VersusMode, 2, 3, false, 0, false},
                      UnplugCase{"VersusPlayerOnesPad", VersusMode, 2, 3, true, 0, true},
                      UnplugCase{"VersusComputerPlaysTwo", VersusMode, 2, 3, false, 1, false, true}),
    [](const ::testing::TestParamInfo<UnplugCase>& tested) { return std::string(tested.param.name); });

}  // namespace
