#pragma once
#include <string>

// Writes every picture of the ten characters into outDir, as PNG files named as the game
// loads them: the damage portraits st00_00.png .. st09_05.png, the hit flash Fl.png, the
// select-column portraits CH*.png and the stand pictures pira000.png .. quendi003.png.
// fontPath is the game's TrueType font. Returns false (with a message) on failure.
bool writeCharacterPictures(const std::string& outDir, const std::string& fontPath);
