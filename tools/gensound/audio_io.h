// Files and measurements: 16-bit WAV, Ogg Vorbis encoding and decoding, loudness (ITU-R BS.1770
// K-weighted, gated) and peak control.
#pragma once

#include <cstdint>
#include <string>

#include "synth.h"

namespace gs {

// All return false and fill err on failure.
bool writeWav(const std::string& path, const Stereo& s, std::string& err);
bool readWav(const std::string& path, Stereo& s, int& channels, int& rate, int& bits, std::string& err);
// Quality 0..1 (libvorbis VBR); the stream serial number is fixed so the bytes depend on the samples only.
bool writeOgg(const std::string& path, const Stereo& s, float quality, std::string& err);
bool readOgg(const std::string& path, Stereo& s, int& channels, long& rate, std::int64_t& pcmTotal, std::string& err);

// Integrated loudness in LUFS (gated); -70 or below for silence.
double integratedLoudness(const Stereo& s);
// Loudness of the whole signal without gating (for short effects).
double plainLoudness(const Stereo& s);
float peakOf(const Stereo& s);
void scale(Stereo& s, double gain);
// Memoryless soft limit: untouched below `knee`, never above `ceiling` (both linear).
void softLimit(Stereo& s, float knee, float ceiling);
// Scales to `targetLufs` and keeps the peaks under `ceiling` (linear).
void masterTo(Stereo& s, double targetLufs, float ceiling);

}  // namespace gs
