// Fuzz target: the input script parser, with the game's controls and the board simulator's.
// A script that parses is played through to its last event; one that does not gives one
// message naming the file and the line, and no events.
#include <cstdint>
#include <string>
#include <string_view>

#include "match/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const InputControlTable* table : {&InputControls::gameControls(), &InputControls::boardButtons()}) {
    InputScript script;
    std::string error;
    if (!parseInputScript(text, "fuzz.txt", *table, script, error)) {
      if (!script.events.empty() || error.rfind("fuzz.txt:", 0) != 0 || error.find('\n') != std::string::npos)
        __builtin_trap();
      continue;
    }
    std::int32_t last = 0;
    for (const InputEvent& event : script.events) {
      if (event.frame < 1 || event.frame < last || event.control < 0 || event.control >= table->count) __builtin_trap();
      last = event.frame;
    }
    InputScriptPlayer player(std::move(script), table->count);
    int held = 0;
    for (std::int32_t frame : {1, last / 2, last})
      if (frame >= 1) {
        player.advanceTo(frame);
        for (std::int32_t control = -1; control <= table->count; ++control) held += player.isDown(control);
      }
    (void)held;
  }
  return 0;
}
