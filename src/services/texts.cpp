/*
 * Looks up a text by its id in a table built from the same list as the enum, so that row order and
 * id values agree.
 */
#include "services/texts.h"

#include <cstring>

Language gameLanguage = Language::Japanese;

namespace {

struct Words {
  const char* ja;
  const char* en;
};

constexpr Words kTexts[] = {
#define KUBELO_TEXT(name, ja, en) {ja, en},
#include "services/texts_table.h"
#undef KUBELO_TEXT
};
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<std::size_t>(Text::Count));

}  // namespace

const char* text(Text id, Language language) {
  const auto i = static_cast<std::size_t>(id);
  // An id out of range, a negative one included after the cast, gives an empty text.
  if (i >= static_cast<std::size_t>(Text::Count)) return "";
  return language == Language::English ? kTexts[i].en : kTexts[i].ja;
}

const char* text(Text id) { return text(id, gameLanguage); }

std::string textWith(Text id, Language language, std::initializer_list<std::string> values) {
  const char* words = text(id, language);
  std::string out;
  const std::string* value = values.begin();
  for (const char* p = words; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A marker without a value vanishes and surplus values are ignored: "Port %s" with no values
      // gives "Port ".
      if (value != values.end()) out += *value++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string textWith(Text id, std::initializer_list<std::string> values) { return textWith(id, gameLanguage, values); }
