// The picture catalogue: every file the game loads from dat/kubelo_a, in loading order.
#include <cstdio>

#include "pictures.h"

namespace kubelo::art {

// Builds the ordered list of picture names and keeps a record of the words drawn into the
// pictures. catalogue() only assembles strings, from fixed names and numbered patterns, and
// touches no disk. Output::save writes one finished canvas and adds a line to words_;
// Output::writeWords later puts that text in a file, so it belongs after the last save.
const char* const kCharacterNames[10] = {"Pira",   "Tosu",  "Reno",  "Kolva",  "Dumari",
                                         "Sebilo", "Fenna", "Lottu", "Warube", "Quendi"};

namespace {

// The select-column portraits keep their own spellings of three names.
const char* const kPortraitFiles[10] = {"CHpira.png",   "CHtosu.png",  "CHreno.png",  "CHkolvas.png", "CHdumaris.png",
                                        "CHsebilo.png", "CHfenna.png", "CHlottu.png", "CHwarube.png", "CHquenda.png"};
// Same order and spelling as standName in characters.cpp, which names the written files; a change
// on one side must be made on the other.
const char* const kStandNames[10] = {"pira",   "tosu",  "reno",  "kolva",  "dumari",
                                     "sebilo", "fenna", "lottu", "warube", "quendi"};

}  // namespace

std::vector<std::string> catalogue() {
  std::vector<std::string> names = {"logo.png", "Fblack.png"};
  for (const char* n :
       {"back.png", "back1.png", "back2.png", "1p_waku.png", "2p_waku.png", "1p_daradara.png", "1p_life.png",
        "2p_life.png", "ThankYou.png", "life.png", "Tback.png", "Tobj.png", "Tple.png", "Tlogo.png"})
    names.emplace_back(n);
  names.emplace_back("nulb.png");
  // These letters match the ones writeBlockFrames in cells.cpp appends; the loops stop at 5,
  // before the terminating null.
  const char frames[] = "abcde";
  char buf[32];
  for (int colour = 0; colour < 4; ++colour)
    for (int f = 0; f < 5; ++f) {
      std::snprintf(buf, sizeof buf, "blk0%d%c.png", colour, frames[f]);
      names.emplace_back(buf);
    }
  for (int face = 0; face < 16; ++face)
    for (int f = 0; f < 5; ++f) {
      // Two digits are padded with zero: face 7, frame 2 gives ch07c.png.
      std::snprintf(buf, sizeof buf, "ch%02d%c.png", face, frames[f]);
      names.emplace_back(buf);
    }
  for (const char* n :
       {"mani.png",         "whitebl.png",  "opber.png",    "opkaba.png",   "menu_p1.png", "menu_p2.png",
        "menu_op.png",      "menu_en.png",  "menu_net.png", "menu_csr.png", "Tple_en.png", "pausewaku_en.png",
        "Goverwaku_en.png", "Pready.png",   "Pstart.png",   "CHback.png",   "CHflame.png", "CHbase.png",
        "CHwaku1P.png",     "CHwaku2P.png", "CHlevel.png"})
    names.emplace_back(n);
  for (const char* n : kPortraitFiles) names.emplace_back(n);
  for (const char* n : kStandNames)
    for (int pose = 0; pose < 4; ++pose) {
      std::snprintf(buf, sizeof buf, "%s%03d.png", n, pose);
      names.emplace_back(buf);
    }
  for (const char* n : {"pausewaku.png", "pausecsr.png", "Goverwaku.png", "Govercsr.png", "Gover.png"})
    names.emplace_back(n);
  for (int i = 0; i < 10; ++i) {
    std::snprintf(buf, sizeof buf, "stagech%d.png", i);
    names.emplace_back(buf);
  }
  for (int i = 0; i < 10; ++i) {
    std::snprintf(buf, sizeof buf, "stagechn%d.png", i);
    names.emplace_back(buf);
  }
  for (int c = 0; c < 10; ++c)
    for (int level = 0; level < 6; ++level) {
      // Character first, then damage level 0 to 5: st03_05.png is character 3 defeated.
      std::snprintf(buf, sizeof buf, "st%02d_%02d.png", c, level);
      names.emplace_back(buf);
    }
  names.emplace_back("Fl.png");
  // The computer opponent on the character select.
  names.emplace_back("CHwakuCPU.png");
  names.emplace_back("CHcpu.png");
  // The key cap the game writes the mapped key on, and the English twins of the pictures
  // that carry words (the title prompt and the two menu windows have theirs above).
  for (const char* n :
       {"Tkey.png", "menu_p1_en.png", "menu_p2_en.png", "menu_op_en.png", "menu_en_en.png", "menu_net_en.png",
        "1p_daradara_en.png", "ThankYou_en.png", "Goverwaku_net_en.png", "logo_en.png"})
    names.emplace_back(n);
  return names;
}

}  // namespace kubelo::art

namespace kubelo::art {

void Output::save(const Canvas& canvas, const std::string& name) {
  // A failed write clears ok_ and a later success here does not set it back; the words are
  // recorded either way.
  if (!canvas.writePng(dir_ + "/" + name)) ok_ = false;
  words_ += name;
  // Each text follows a tab, so a picture without texts leaves just its name on the line.
  for (const std::string& text : takeDrawnTexts()) words_ += "\t" + text;
  words_ += "\n";
}

bool Output::writeWords(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // With an item size of 1 the result counts bytes, so a short write shows; an empty record passes
  // as 0 == 0.
  const bool written = std::fwrite(words_.data(), 1, words_.size(), f) == words_.size();
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // data may fail only when flushed here.
  return std::fclose(f) == 0 && written;
}

}  // namespace kubelo::art
