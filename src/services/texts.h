#pragma once
// The texts the game shows that are its own words, in each language it speaks: one table, so
// that a text is changed, checked and translated in one place. A text with "%s" takes values.

#include <cstdint>
#include <string>

enum class Language : std::uint8_t { Japanese = 0, English = 1 };

// The language of this run.
extern Language gameLanguage;

// Every text, by name. The table in texts.cpp gives each its words in each language.
enum class Text : int {
#define KUBELO_TEXT(name, ja, en) name,
#include "services/texts_table.h"
#undef KUBELO_TEXT
  Count
};

// The text in the run's language (or in `language`).
const char* text(Text id);
const char* text(Text id, Language language);
// The text with its "%s" filled in order by `values` (missing ones stay empty).
std::string textWith(Text id, std::initializer_list<std::string> values);
std::string textWith(Text id, Language language, std::initializer_list<std::string> values);
