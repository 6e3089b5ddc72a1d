/*
 * Maps one key code and the shift state to the character it types, or to 0, and keeps nothing
 * between calls. Codes that run along a keyboard row index a string, and the rest go through the
 * switch.
 */
#include "input/typing.h"

char typedCharacter(int key, bool shift) {
  // The string follows the keyboard row, not the digits' values: code 2 gives '1' and code 11
  // gives '0'.
  static const char kDigits[] = "1234567890";
  if (key >= 2 && key <= 11) return kDigits[key - 2];
  static const char kRow1[] = "qwertyuiop";
  static const char kRow2[] = "asdfghjkl";
  static const char kRow3[] = "zxcvbnm";
  if (key >= 16 && key <= 25) return kRow1[key - 16];
  if (key >= 30 && key <= 38) return kRow2[key - 30];
  if (key >= 44 && key <= 50) return kRow3[key - 44];
  switch (key) {
    case 12:  // minus
      return '-';
    case 52:  // period
    case 83:  // keypad period
      return '.';
    case 39:  // semicolon: a colon with shift
      return shift ? ':' : 0;
    case 146:  // the colon key of Japanese keyboards
      return ':';
    case 26:
      return '[';
    case 27:
      return ']';
    case 71:
      return '7';
    case 72:
      return '8';
    case 73:
      return '9';
    case 75:
      return '4';
    case 76:
      return '5';
    case 77:
      return '6';
    case 79:
      return '1';
    case 80:
      return '2';
    case 81:
      return '3';
    case 82:
      return '0';
    default:
      return 0;
  }
}
