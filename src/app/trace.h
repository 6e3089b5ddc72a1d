#pragma once
// The per-pass trace: one JSON object per pass with the scene, the state numbers, both
// boards, the music and the sound operations of the pass.

#include <cstdio>

void writeTraceLine(std::FILE* file, int pass);

// With --trace-cells each board object also carries its falling pair, next pair and grid.
extern bool traceCells;
