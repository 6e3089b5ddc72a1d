#pragma once
// Per-frame fades: the screen dimmed by a full-screen image at a changing opacity, and a
// sound's volume taken down before it stops. Each returns 1 on the call that completes it.

#include <cstdint>

// Steps taken by the screen fade in progress (one screen fade runs at a time).
extern std::int32_t fadeCount;

int screenFade(int frames, int image, float from, float to);
int volumeFade(int frames, float from, float to, int sound);
