/*
 * Translates between key codes and names through one table, and builds the lines that tell players
 * their keys. The settings names and the screen labels both rest on that table, with the four
 * arrows alone drawn as symbols on screen. The help lines read userSettings on every call, so a
 * changed key shows the next time a line is built.
 */
#include "services/keyboard.h"

#include "services/texts.h"
#include "services/user_settings.h"

namespace {

// Both lookups return the first match, so each code and each name must stand in the table once.
struct Named {
  std::int32_t code;
  const char* name;
};

// Every key the platform reports, by the game's code.
constexpr Named kNames[] = {
    {1, "Escape"},     {2, "1"},          {3, "2"},          {4, "3"},           {5, "4"},          {6, "5"},
    {7, "6"},          {8, "7"},          {9, "8"},          {10, "9"},          {11, "0"},         {12, "Minus"},
    {13, "Equals"},    {14, "Backspace"}, {15, "Tab"},       {16, "Q"},          {17, "W"},         {18, "E"},
    {19, "R"},         {20, "T"},         {21, "Y"},         {22, "U"},          {23, "I"},         {24, "O"},
    {25, "P"},         {26, "LBracket"},  {27, "RBracket"},  {28, "Enter"},      {29, "LCtrl"},     {30, "A"},
    {31, "S"},         {32, "D"},         {33, "F"},         {34, "G"},          {35, "H"},         {36, "J"},
    {37, "K"},         {38, "L"},         {39, "Semicolon"}, {40, "Apostrophe"}, {41, "Grave"},     {42, "LShift"},
    {43, "Backslash"}, {44, "Z"},         {45, "X"},         {46, "C"},          {47, "V"},         {48, "B"},
    {49, "N"},         {50, "M"},         {51, "Comma"},     {52, "Period"},     {53, "Slash"},     {54, "RShift"},
    {55, "NumStar"},   {56, "LAlt"},      {57, "Space"},     {58, "CapsLock"},   {59, "F1"},        {60, "F2"},
    {61, "F3"},        {62, "F4"},        {63, "F5"},        {64, "F6"},         {65, "F7"},        {66, "F8"},
    {67, "F9"},        {68, "F10"},       {69, "NumLock"},   {70, "ScrollLock"}, {71, "Num7"},      {72, "Num8"},
    {73, "Num9"},      {74, "NumMinus"},  {75, "Num4"},      {76, "Num5"},       {77, "Num6"},      {78, "NumPlus"},
    {79, "Num1"},      {80, "Num2"},      {81, "Num3"},      {82, "Num0"},       {83, "NumPeriod"}, {87, "F11"},
    {88, "F12"},       {156, "NumEnter"}, {157, "RCtrl"},    {181, "NumSlash"},  {184, "RAlt"},     {197, "Pause"},
    {199, "Home"},     {200, "Up"},       {201, "PageUp"},   {203, "Left"},      {205, "Right"},    {207, "End"},
    {208, "Down"},     {209, "PageDown"}, {210, "Insert"},   {211, "Delete"},    {219, "LSuper"},   {220, "RSuper"},
    {221, "Menu"},
};

}  // namespace

std::string keyName(std::int32_t code) {
  for (const Named& n : kNames)
    if (n.code == code) return n.name;
  // Codes in the table's gaps, such as 0 or 84, end here; keyUsable relies on the empty name to
  // refuse them.
  return {};
}

// The match is exact, including case: "Left" gives 203, "left" gives -1. The arrow symbols of
// keyLabel are not names and give -1 too.
std::int32_t keyCode(const std::string& name) {
  for (const Named& n : kNames)
    if (name == n.name) return n.code;
  return -1;
}

std::string keyLabel(std::int32_t code) {
  switch (code) {
    case 200:
      return "↑";
    case 203:
      return "←";
    case 205:
      return "→";
    case 208:
      return "↓";
    default:
      return keyName(code);
  }
}

// Code 1 is Escape, which has a name and so must be refused separately.
bool keyUsable(std::int32_t code) { return code != 1 && !keyName(code).empty(); }

namespace {

// Only a null `who` falls back to the default; an empty string is kept as given.
std::string whoOf(int player, const char* who) { return who ? who : player == 1 ? "2P" : "1P"; }

}  // namespace

std::string controlsLine(int player, const char* who) {
  // Any player but 1 reads the first entry, which keeps the index within the two.
  const KeyboardKeys& k = userSettings.keyboard[player == 1 ? 1 : 0];
  const std::string moves = keyLabel(k.left) + " " + keyLabel(k.right) + " " + keyLabel(k.down);
  // The values go in as name, moves, decide, cancel, pause; the up key is left out.
  return textWith(Text::Controls,
                  {whoOf(player, who), moves, keyLabel(k.decide), keyLabel(k.cancel), keyLabel(k.pause)});
}

std::string controlsMoveLine(int player, const char* who) {
  const KeyboardKeys& k = userSettings.keyboard[player == 1 ? 1 : 0];
  return textWith(Text::ControlsMove,
                  {whoOf(player, who), keyLabel(k.left) + " " + keyLabel(k.right) + " " + keyLabel(k.down)});
}

// Takes no `who`, since the player is named only in the moves line.
std::string controlsTurnLine(int player) {
  const KeyboardKeys& k = userSettings.keyboard[player == 1 ? 1 : 0];
  return textWith(Text::ControlsTurn, {keyLabel(k.decide), keyLabel(k.cancel), keyLabel(k.pause)});
}
