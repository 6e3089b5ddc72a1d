#pragma once
// The game's version as the build knows it: the release number, followed by the source
// revision in brackets when the build could tell it ("0.1.0 (14d043c2a4b1)").
const char* gameVersion();
