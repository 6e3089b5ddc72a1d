/*
 * Refuses every input script with an error naming its path.
 */
#include "app/game_input_script.h"

std::unique_ptr<GameInputScript> loadGameInputScript(const std::string& path, std::string& error) {
  error = path + ": input scripts are not supported yet";
  return nullptr;
}
