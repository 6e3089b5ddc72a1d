// Checks the game's font against every text the game draws with it.
#include <cstdio>
#include <set>
#include <string>

#include "pictures.h"

namespace kubelo::art {

namespace {

// The texts the game draws itself: HUD, menus, options, key configuration, results and
// credits. Numbers come from "%d" formats, so all digits, signs and "%" are listed too.
const char* const kGameTexts[] = {
    "0123456789+-%",
    "連鎖",
    "→",
    "NEXT→",
    // Play setup and character select menus.
    "普通に遊ぶ",
    "だらだら遊ぶ",
    "もどる",
    "EASY",
    "NORMAL",
    "HARD",
    "LUNATIC",
    "曲選択",
    "ランダム",
    "ツミアゲノウタ",
    "MarshLantern",
    "StackPanic",
    "こもれび",
    "夕凪小景",
    "life選択",
    "25000",
    "50000",
    "75000",
    "100000",
    // Options and key configuration.
    "BGM音量",
    "SE音量",
    "1Pキーコンフィグ",
    "2Pキーコンフィグ",
    "1PのJoypadを",
    "つかわない",
    "つかう",
    "↑ボタン",
    "→ボタン",
    "↓ボタン",
    "←ボタン",
    "決定ボタン",
    "キャンセルボタン",
    "ポーズボタン",
    "決定",
    "キャンセル",
    "キーコンフィグ1P(Joypad)",
    "キーコンフィグ2P(Joypad)",
    "Joypad1 down",
    "Joypad1 left",
    "Joypad1 right",
    "Joypad1 up",
    "Joypad2 ボタン28",
    // Results and credits (the gaps are ideographic spaces).
    "クリアボーナス",
    "難易度　EASY",
    "難易度　NORMAL",
    "難易度　HARD",
    "難易度　LUNATIC",
    "%dステージクリア",
    "+%d",
    "クリアタイム　%d秒",
    "最大連鎖　　%d連鎖",
    "企画・プログラム",
    "グラフィック・ジャケット",
    "音楽",
    // The credits' name lines, and Latin letters for any later ones.
    "クベロ開発チーム",
    "自作の画像生成プログラム",
    "自作の音楽生成プログラム",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz .,&()",
};

std::string encodeUtf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

int checkFontGlyphs(bool verbose) {
  std::set<char32_t> wanted, missing;
  for (const char* text : kGameTexts)
    for (char32_t cp : decodeUtf8(text)) wanted.insert(cp);
  for (char32_t cp : wanted)
    if (!fontHasGlyph(cp)) missing.insert(cp);
  for (char32_t cp : missingPictureGlyphs()) missing.insert(cp);
  for (char32_t cp : missing)
    std::fprintf(stderr, "kubelo-genart: the font has no glyph for U+%04X \"%s\"\n", static_cast<unsigned>(cp),
                 encodeUtf8(cp).c_str());
  if (verbose)
    std::printf("font check: %zu characters of the game's texts, %zu missing\n", wanted.size(), missing.size());
  return static_cast<int>(missing.size());
}

}  // namespace kubelo::art
