#pragma once
// An input script driving the game's raw keyboard and joypad state, pass by pass.

#include <memory>
#include <string>

class GameInputScript {
 public:
  virtual ~GameInputScript() = default;
  // Puts the raw state that the input refresh before pass `pass` reads.
  virtual void apply(int pass) = 0;
};

// nullptr with a one-line message naming the file and line on any error.
std::unique_ptr<GameInputScript> loadGameInputScript(const std::string& path, std::string& error);
