// kubelo-genart: draws every picture of the game into a folder, the same bytes on every run.
//
//   kubelo-genart --font FONT.ttf --out DIR [--words FILE] [--contact-sheet SHEET.png] [--mockups DIR]
//   kubelo-genart --font FONT.ttf --out DIR --sheet-only --contact-sheet SHEET.png
//   kubelo-genart --font FONT.ttf --check-font
//   kubelo-genart --icons DIR           (the desktop icon in every size; needs no font)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "characters.h"
#include "pictures.h"

namespace fs = std::filesystem;
using namespace kubelo::art;

namespace {

struct Options {
  std::string font, out, sheet, mockups, icons, words;
  bool sheetOnly = false;
  bool checkFont = false;
};

int usage(const char* why) {
  std::fprintf(
      stderr,
      "kubelo-genart: %s\n"
      "usage: kubelo-genart --font FONT.ttf --out DIR [--words FILE] [--contact-sheet FILE.png] [--mockups DIR]\n"
      "                     [--sheet-only] [--check-font]\n"
      "       kubelo-genart --icons DIR\n",
      why);
  return 2;
}

// Removes the pictures of an earlier run so that a renamed picture cannot linger.
bool clearPictures(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "kubelo-genart: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && e.path().extension() == ".png") fs::remove(e.path(), ec);
  }
  return true;
}

// The folder must hold exactly the catalogue: nothing missing, nothing the game never loads.
bool checkAgainstCatalogue(const std::string& dir) {
  std::set<std::string> expected;
  for (const std::string& name : catalogue()) expected.insert(name);
  bool ok = true;
  for (const std::string& name : expected) {
    if (!fs::is_regular_file(fs::path(dir) / name)) {
      std::fprintf(stderr, "kubelo-genart: %s was not written\n", name.c_str());
      ok = false;
    }
  }
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (!expected.count(name)) {
      std::fprintf(stderr, "kubelo-genart: %s is not a picture the game loads\n", name.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--font") {
      if (!value(opt.font)) return usage("--font needs a file");
    } else if (a == "--out") {
      if (!value(opt.out)) return usage("--out needs a folder");
    } else if (a == "--words") {
      if (!value(opt.words)) return usage("--words needs a file");
    } else if (a == "--contact-sheet") {
      if (!value(opt.sheet)) return usage("--contact-sheet needs a file");
    } else if (a == "--mockups") {
      if (!value(opt.mockups)) return usage("--mockups needs a folder");
    } else if (a == "--icons") {
      if (!value(opt.icons)) return usage("--icons needs a folder");
    } else if (a == "--sheet-only") {
      opt.sheetOnly = true;
    } else if (a == "--check-font") {
      opt.checkFont = true;
    } else {
      return usage(("unknown option " + a).c_str());
    }
  }
  if (!opt.icons.empty()) {
    std::error_code ec;
    fs::create_directories(opt.icons, ec);
    if (ec) {
      std::fprintf(stderr, "kubelo-genart: cannot create %s: %s\n", opt.icons.c_str(), ec.message().c_str());
      return 1;
    }
    if (!writeIcons(opt.icons)) return 1;
    if (opt.font.empty() && opt.out.empty()) return 0;
  }
  if (opt.font.empty()) return usage("--font is required");
  if (opt.out.empty() && !opt.checkFont) return usage("--out is required");
  if (!loadFont(opt.font)) return 1;

  bool ok = true;
  if (!opt.out.empty() && !opt.sheetOnly) {
    if (!clearPictures(opt.out)) return 1;
    Output out(opt.out);
    writeCellPictures(out);
    writeBoardFrames(out);
    writeBackgrounds(out);
    writeTitleAndMenus(out);
    writeOverlays(out);
    writeSelectScreen(out);
    ok = out.ok();
    if (!opt.words.empty() && !out.writeWords(opt.words)) {
      std::fprintf(stderr, "kubelo-genart: cannot write %s\n", opt.words.c_str());
      ok = false;
    }
    if (!writeCharacterPictures(opt.out, opt.font)) {
      std::fprintf(stderr, "kubelo-genart: the character pictures failed\n");
      ok = false;
    }
    if (ok) ok = checkAgainstCatalogue(opt.out);
  }
  // Missing glyphs are reported but do not fail the build: the game still runs with them.
  if (checkFontGlyphs(opt.checkFont) > 0)
    std::fprintf(stderr, "kubelo-genart: warning: the font lacks characters the game draws\n");
  // The sheet and the mock-ups are drawn even after a failure: they help to find it.
  if (!opt.sheet.empty() && !writeContactSheet(opt.out, opt.sheet)) ok = false;
  if (!opt.mockups.empty() && !writeMockups(opt.out, opt.mockups)) ok = false;
  unloadFont();
  return ok ? 0 : 1;
}
