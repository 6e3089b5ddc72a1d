// Measurements of the generated sound folder, and listening renders of the loop seams and crossfades.
#pragma once

#include <string>

namespace gs {

// Decodes every file and prints lengths, seams, peaks and loudness; returns the number of failures.
int checkFolder(const std::string& dir);

// Writes <piece>_seam.wav (the last seconds, then the seconds after the loop position) and
// <piece>_xfade.wav (normal, crossing to hurried over 0.5 s in the middle of the body) into outDir.
int renderListening(const std::string& dir, const std::string& outDir);

}  // namespace gs
