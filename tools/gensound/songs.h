// The game's music: five play pieces (a normal and a hurried arrangement each) and the title theme.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "score.h"

namespace gs {

struct Piece {
  std::string normalFile;
  std::string hurriedFile;  // empty for the title theme
  int loopMs;               // where the game continues after the end: the intro's length
  double stepSec;           // one sixteenth note
  int stepsPerBar;
  int introBars;
  int bodyBars;
  const char* chords;  // intro bars, then body bars
  Mix (*arrange)(Score& s, bool hurried);

  std::size_t introSamples() const;
  std::size_t bodySamples() const;
  std::size_t totalSamples() const { return introSamples() + bodySamples(); }
};

const std::vector<Piece>& pieces();

// Renders one version, mastered to the common loudness. Throws on a malformed score.
Stereo renderPiece(const Piece& p, bool hurried);

constexpr double kMusicLufs = -16.0;
constexpr float kMusicCeiling = 0.75f;  // about -2.5 dBFS before encoding; the codec adds a little

}  // namespace gs
