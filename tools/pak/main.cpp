// kubelo-pak: the game's archive tool.
//
//   kubelo-pak pack DIR OUT [--key STRING] [--version 0..4] [--codepage N] [--store]
//   kubelo-pak list ARCHIVE [--key STRING]
//   kubelo-pak extract ARCHIVE DIR [--key STRING]
//   kubelo-pak verify ARCHIVE [--key STRING]
//   kubelo-pak cat ARCHIVE MEMBER [--key STRING]
//
// Exit status 0 on success, 1 when verify finds a member that does not decode, 2 on any
// other error (the message names the file).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/pack.h"

namespace {

// Stands in when no --key is given. An archive packed with another key string needs the same --key
// for every later command.
const char* const kGameKey = "Vilmartop";

// Printed when the command line cannot be parsed or the command is unknown. A wrong number of
// operands gets only the one-line message from fail().
const char* const kUsage =
    "usage: kubelo-pak pack DIR OUT [--key STRING] [--version 0..4] [--codepage N] [--store]\n"
    "       kubelo-pak list ARCHIVE [--key STRING]\n"
    "       kubelo-pak extract ARCHIVE DIR [--key STRING]\n"
    "       kubelo-pak verify ARCHIVE [--key STRING]\n"
    "       kubelo-pak cat ARCHIVE MEMBER [--key STRING]\n";

// Filled once by parse() and only read afterwards. Options are accepted with any command, but
// list, extract, verify and cat use nothing except the key.
struct Arguments {
  std::string command;
  std::vector<std::string> positional;
  std::string key = kGameKey;
  // Optional, so that pack can tell an option left out from one given: a missing version becomes
  // 4, a missing code page the library's default.
  std::optional<unsigned long> version;
  std::optional<unsigned long> codePage;
  bool store = false;
};

// Returns the exit status, so a command can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "kubelo-pak: %s\n", message.c_str());
  return 2;
}

// Checks for digits first because strtoul would also take spaces and a sign, and would turn "-1"
// into a huge number. Leading zeros pass, as in "04", but more than ten characters do not. value
// is meaningful only when the result is true.
bool parseNumber(const std::string& text, unsigned long limit, unsigned long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) return false;
  value = std::strtoul(text.c_str(), nullptr, 10);
  return value <= limit;
}

// Options may stand anywhere after the command, as "--name value" or "--name=value".
bool parse(int argc, char** argv, Arguments& args, std::string& error) {
  if (argc < 2) {
    error = "no command given";
    return false;
  }
  // Taken as it stands; main() checks it after the options, so a bad option is reported before an
  // unknown command.
  args.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Only a double dash marks an option; "-x" counts as an operand.
    if (a.rfind("--", 0) != 0) {
      args.positional.push_back(a);
      continue;
    }
    std::string name = a, value;
    bool hasValue = false;
    // Splits at the first "=", so "--key=a=b" sets the key to "a=b".
    if (std::size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      hasValue = true;
    }
    if (name == "--store") {
      if (hasValue) {
        error = "--store takes no value";
        return false;
      }
      args.store = true;
      continue;
    }
    if (name != "--key" && name != "--version" && name != "--codepage") {
      error = "unknown option " + name;
      return false;
    }
    // Takes the next argument whatever it looks like: "--key --store" makes "--store" the key and
    // does not switch storing on.
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    unsigned long number = 0;
    if (name == "--key") {
      args.key = value;
    } else if (name == "--version") {
      if (!parseNumber(value, archive::kNewestVersion, number)) {
        // The message spells the versions out, so it has to change together with
        // archive::kNewestVersion.
        error = "--version must be 0, 1, 2, 3 or 4, not " + value;
        return false;
      }
      args.version = number;
    } else {
      if (!parseNumber(value, 0xFFFFFFFFul, number)) {
        error = "--codepage must be a number, not " + value;
        return false;
      }
      args.codePage = number;
    }
  }
  return true;
}

// Returns null exactly when error has been set. The caller's message then already names the file,
// so it is passed to fail() unchanged.
std::shared_ptr<archive::Archive> openArchive(const std::string& path, const std::string& key, std::string& error) {
  auto source = archive::openFileSource(path);
  if (!source) {
    error = path + ": cannot open the file";
    return nullptr;
  }
  std::string problem;
  auto a = archive::Archive::open(source, key.c_str(), &problem);
  // When the library gives no reason, the message names both likely causes, since a wrong key
  // string may look like a file of another kind.
  if (!a) error = path + ": " + (problem.empty() ? "not an archive (or another key string)" : problem);
  return a;
}

// Builds the complete archive in memory and touches the output folder only once that has worked,
// so a bad source tree leaves an existing archive as it was.
int pack(const Arguments& args) {
  if (args.positional.size() != 2) return fail("pack needs DIR and OUT");
  // A missing version counts as 4, so --codepage on its own is accepted.
  if (args.codePage && args.version.value_or(4) != 4) return fail("--codepage needs archive version 4");
  const std::string& folder = args.positional[0];
  const std::string& output = args.positional[1];
  archive::PackOptions options;
  options.keyString = args.key;
  options.version = static_cast<unsigned>(args.version.value_or(4));
  options.codePage = static_cast<std::uint32_t>(args.codePage.value_or(archive::kDefaultCodePage));
  options.store = args.store;
  archive::PackEntry tree;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!archive::readTree(folder, tree, error)) return fail(error);
  if (!archive::writeArchive(tree, options, bytes, error)) return fail(folder + ": " + error);
  // Written beside the target and renamed, so a build never sees half an archive.
  std::string temporary = output + ".tmp";
  if (!archive::writeWholeFile(temporary, bytes, error)) return fail(error);
  // The temporary file lies in the same folder as the target, so the rename does not have to cross
  // file systems. If it fails, the leftover is removed.
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    return fail(output + ": cannot write: " + std::strerror(errno));
  }
  return 0;
}

int list(const Arguments& args) {
  if (args.positional.size() != 1) return fail("list needs ARCHIVE");
  std::string error;
  auto a = openArchive(args.positional[0], args.key, error);
  if (!a) return fail(error);
  std::string problem;
  bool ok = a->forEachMember(
      [&](const std::string& path, const archive::MemberInfo& m) {
        // Returning true carries on with the walk; folders just get no line of their own.
        if (m.isDirectory()) return true;
        // The last column is the space the data takes in the archive, which for an uncompressed
        // member is its plain size.
        unsigned long long stored = a->isCompressed(m) ? m.storedSize : m.size;
        std::printf("%s\t%u\t%llu\n", path.c_str(), m.size, stored);
        return true;
      },
      &problem);
  // Members listed before the walk failed have already been printed, so a script has to look at
  // the exit status too.
  if (!ok) return fail(args.positional[0] + ": " + problem);
  return 0;
}

int extract(const Arguments& args) {
  if (args.positional.size() != 2) return fail("extract needs ARCHIVE and DIR");
  std::string error;
  auto a = openArchive(args.positional[0], args.key, error);
  if (!a) return fail(error);
  if (!archive::extractArchive(*a, args.positional[1], error)) return fail(args.positional[0] + ": " + error);
  return 0;
}

// Stops at the first bad member and names it. A member that fails gives status 1; an archive that
// cannot be opened or walked gives 2.
int verify(const Arguments& args) {
  if (args.positional.size() != 1) return fail("verify needs ARCHIVE");
  const std::string& path = args.positional[0];
  std::string error;
  auto a = openArchive(path, args.key, error);
  if (!a) return fail(error);
  // failed and why are set by the callback, problem by the walk itself; that is how the two kinds
  // of failure are told apart below.
  std::string failed, why, problem;
  std::vector<std::uint8_t> buffer(1 << 16);
  bool walked = a->forEachMember(
      [&](const std::string& name, const archive::MemberInfo& m) {
        if (m.isDirectory()) return true;
        archive::MemberStream stream;
        if (!a->openMember(m, stream, &why)) {
          failed = name;
          return false;
        }
        // Reading a stored member to its end proves its bytes are all in the file.
        std::uint64_t total = 0;
        while (std::size_t n = stream.read(buffer.data(), buffer.size())) total += n;
        // The loop ends on a zero-byte read, which alone does not show whether the data was
        // complete; the comparison with the recorded size does.
        if (total != m.size) {
          failed = name;
          why = "cannot read all of its bytes";
          return false;
        }
        return true;
      },
      &problem);
  // Tested before failed, so status 1 depends on forEachMember returning true when the callback
  // ends the walk early.
  if (!walked) return fail(path + ": " + problem);
  if (!failed.empty()) {
    std::fprintf(stderr, "kubelo-pak: %s: member %s does not decode: %s\n", path.c_str(), failed.c_str(), why.c_str());
    return 1;
  }
  return 0;
}

// Writes one member's bytes to standard output. MEMBER is its path inside the archive, folders
// separated by "/" or "\\", read with the archive's own code page.
int cat(const Arguments& args) {
  if (args.positional.size() != 2) return fail("cat needs ARCHIVE and MEMBER");
  const std::string& path = args.positional[0];
  const std::string& name = args.positional[1];
  std::string error;
  auto a = openArchive(path, args.key, error);
  if (!a) return fail(error);
  archive::MemberInfo member;
  std::string problem;
  // The archive has to be open by now, because its code page decides how the name is split. A
  // missing member and a failed lookup get different messages.
  switch (a->find(archive::splitMemberPath(name, a->codePage()), member, &problem)) {
    case archive::Archive::Lookup::Found:
      break;
    case archive::Archive::Lookup::Missing:
      return fail(path + ": no member " + name);
    default:
      return fail(path + ": " + problem);
  }
  archive::MemberStream stream;
  if (!a->openMember(member, stream, &problem)) return fail(path + ": member " + name + ": " + problem);
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t total = 0;
  // Bytes go out as they are read, so an error further on leaves partial output behind; only the
  // exit status tells. Messages go to standard error and do not mix with the data.
  while (std::size_t n = stream.read(buffer.data(), buffer.size())) {
    if (std::fwrite(buffer.data(), 1, n, stdout) != n) return fail("cannot write to standard output");
    total += n;
  }
  if (total != member.size) return fail(path + ": member " + name + ": cannot read all of its bytes");
  // Written data may still sit in the stdio buffer, and a full disk may only show up here; without
  // this check the command would report success.
  if (std::fflush(stdout) != 0) return fail("cannot write to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!parse(argc, argv, args, error)) {
    std::fprintf(stderr, "kubelo-pak: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  // Packing holds the whole archive in memory, so running out is an ordinary failure here and gets
  // a message and status 2 instead of an abort.
  try {
    if (args.command == "pack") return pack(args);
    if (args.command == "list") return list(args);
    if (args.command == "extract") return extract(args);
    if (args.command == "verify") return verify(args);
    if (args.command == "cat") return cat(args);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  std::fprintf(stderr, "kubelo-pak: unknown command %s\n%s", args.command.c_str(), kUsage);
  return 2;
}
