#pragma once
// The groups of pictures the generator writes, one function per group.
#include <string>
#include <utility>
#include <vector>

#include "art.h"

namespace kubelo::art {

// Where the pictures go; remembers whether every write succeeded.
class Output {
 public:
  explicit Output(std::string dir) : dir_(std::move(dir)) {}
  void save(const Canvas& canvas, const std::string& name);
  bool ok() const { return ok_; }
  // One line per picture saved: its name, then each text drawn into it, separated by tabs.
  bool writeWords(const std::string& path) const;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  bool ok_ = true;
  std::string words_;
};

// The opponents' names as the stage cards write them, by character number.
extern const char* const kCharacterNames[10];

void writeCellPictures(Output& out);   // nulb, blk*, ch*, mani, whitebl
void writeBoardFrames(Output& out);    // 1p_waku, 1p_daradara, 2p_waku, 1p_life, 2p_life, life
void writeBackgrounds(Output& out);    // back, back1, back2, Tback, CHback, logo, Fblack, ThankYou
void writeTitleAndMenus(Output& out);  // Tlogo, Tobj, Tple, menu_*, opkaba, opber
void writeOverlays(Output& out);       // Pready, Pstart, pause*, Gover*, stagech*, stagechn*
void writeSelectScreen(Output& out);   // CHflame, CHbase, CHwaku1P, CHwaku2P, CHlevel

// Every file name the game loads from the picture archive, in the order the game loads them.
std::vector<std::string> catalogue();

// Checks that the game's font has every glyph of the texts the game and the pictures draw;
// prints each missing character and returns how many are missing.
int checkFontGlyphs(bool verbose);

// Draws every picture of the folder on one labelled contact sheet.
bool writeContactSheet(const std::string& dir, const std::string& sheetPath);
// Composes the game's main screens from the pictures, with the game's own texts drawn in,
// so that layouts can be checked before the scenes exist.
bool writeMockups(const std::string& dir, const std::string& outDir);

// The desktop icon, square, as DIR/kubelo-SIZE.png for each of these sizes.
inline constexpr int kIconSizeCount = 9;
extern const int kIconSizes[kIconSizeCount];
bool writeIcons(const std::string& dir);

}  // namespace kubelo::art
