/*
 * Tests each data archive relative to the working folder and turns the failures into one
 * translated message listing paths, or an empty string when there are none.
 */
#include "app/data_check.h"

#include <filesystem>
#include <vector>

#include "services/paths.h"
#include "services/texts.h"

namespace fs = std::filesystem;

std::string missingDataMessage() {
  std::vector<std::string> missing;
  for (const char* archive : kDataArchives) {
    std::error_code ec;
    // The error_code overload makes a failed lookup count as missing instead of throwing.
    if (!fs::is_regular_file(archive, ec)) missing.emplace_back(archive);
  }
  if (missing.empty()) return {};
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  std::string where;
  if (missing.size() == std::size(kDataArchives) && !fs::is_directory("dat", ec)) {
    // No data folder at all: every place a data folder is looked for.
    for (const std::string& folder : dataFoldersLookedAt()) where += "\n  " + folder;
    if (where.empty()) where = "\n  " + (here / "dat").string();
  } else {
    for (const std::string& archive : missing) where += "\n  " + (here / archive).lexically_normal().string();
  }
  return textWith(Text::DataMissing, {where});
}
