#pragma once
// Text typed on the keyboard, key by key (addresses, room codes, a player's name): the
// character a newly pressed key types, by the game's key codes.

// The character key `key` types (letters in lower case, digits, an address's punctuation), or
// 0 for a key that types none.
char typedCharacter(int key, bool shift);
