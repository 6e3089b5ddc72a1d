/*
 * Builds a complete archive in memory from a tree of entries, reads such a tree from disk and
 * writes an archive's members back to disk. On the way in, readTree fills the tree through
 * readFolder and readWholeFile; writeArchive then has Writer lay out names, file entries,
 * directory records and member data as four separate blocks, joins them behind a header and
 * scrambles the result. On the way out, extractArchive lets the archive walk its members and
 * writes each one under the target folder. Failures return false with the reason in the error
 * string.
 */
#include "archive/pack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "archive/key.h"
#include "archive/lz.h"

namespace archive {
namespace {

// Set on the entries of plain files; it shares no bit with kDirectoryAttribute, so isDirectory()
// stays false for them.
constexpr std::uint32_t kFileAttribute = 0x20;

// Stores the low 16 bits, low byte first, into space the caller has already made.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
// Takes 64 bits but keeps the low 32. Offsets that grew too large while building are cut here
// without notice; writeArchive's total size check then refuses the archive before any of it
// reaches the output.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint64_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}

// A name the reader can find again: not empty, not "." or "..", and no separator (the
// lookup splits member paths at "/" and "\").
// A name the reader can find and a file system can hold: no separator (a "\\" that ends a
// double-byte character of the code page is a letter, not a separator), no NUL, not "." or "..".
bool usableName(const std::string& name, std::uint32_t codePage) {
  return !name.empty() && name != "." && name != ".." && !holdsSeparator(name, codePage) &&
         name.find('\0') == std::string::npos;
}

// Collects the four blocks of one archive. Offsets written into the entries and records are
// relative to the start of their own block, so the blocks can grow independently and be joined in
// writeArchive without adjusting them. One Writer serves one build, since the blocks are not
// cleared.
struct Writer {
  const PackOptions& options;
  std::string& error;
  std::vector<std::uint8_t> names, files, directories, data;

  struct Folder {
    // Points into the caller's tree, which must stay unchanged while build runs.
    const PackEntry* entry;
    std::uint32_t ownEntry;  // offset of its FileEntry in the file table
    std::uint32_t parent;    // offset of the parent's directory record
    std::string path;        // for messages
  };

  std::size_t entrySize() const { return fileEntrySize(options.version); }

  // Appends one name record and returns its offset: units, checksum, the padded search form for
  // lookup, then the name in its own case with a zero byte, filled up to a multiple of 4. "Ab.txt"
  // takes 4 + 8 + 7 = 19 bytes, padded to 20. The root's empty name still gets a record, of 12
  // bytes.
  std::uint32_t addName(const std::string& name) {
    SearchName s = makeSearchName(name, options.codePage);
    std::size_t at = names.size();
    names.resize(at + 4);
    put16(names, at, s.units);
    put16(names, at + 2, s.checksum);
    names.insert(names.end(), s.padded.begin(), s.padded.end());
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
    while (names.size() % 4 != 0) names.push_back(0);
    return static_cast<std::uint32_t>(at);
  }

  // Appends a zero-filled entry and its name, and returns the entry's offset. Callers keep this
  // offset rather than a pointer, because the vector may move when later entries are added.
  std::size_t addEntry(const std::string& name, std::uint32_t attributes) {
    std::size_t at = files.size();
    files.resize(at + entrySize(), 0);
    put32(files, at, addName(name));
    put32(files, at + 4, attributes);
    // Entries before version 2 are 40 bytes long and have no field at 40, so this write would run
    // past the end. The marker means "stored", and addData replaces it when it keeps a compressed
    // form.
    if (options.version >= 2) put32(files, at + 40, kStoredMarker);
    return at;
  }

  // Appends the file's bytes to the data block, compressed if that helps, and fills in the address
  // and sizes of the entry that addEntry made before.
  bool addData(std::size_t entry, const PackEntry& file, const std::string& path) {
    // Both the entry and the compressed member's header hold the decoded size in 32 bits, so
    // larger data must be refused before either is written.
    if (file.data.size() > std::numeric_limits<std::uint32_t>::max()) {
      error = path + ": larger than an archive member can be (4 GiB)";
      return false;
    }
    // Taken before the bytes are appended, so it is where this member starts.
    std::size_t address = data.size();
    bool compress = options.version >= 2 && !options.store && !file.data.empty();
    std::vector<std::uint8_t> packed;
    if (compress) packed = lzEncode(file.data.data(), file.data.size());
    // A member that would not shrink is stored as it is.
    if (compress && packed.size() < file.data.size()) {
      data.insert(data.end(), packed.begin(), packed.end());
      put32(files, entry + 40, packed.size());
    } else {
      data.insert(data.end(), file.data.begin(), file.data.end());
    }
    put32(files, entry + 32, address);
    put32(files, entry + 36, file.data.size());
    return true;
  }

  // Checks a folder's direct children before any of them gets an entry. Duplicates are found by
  // search form, the form names are looked up by: "a.txt" and "A.TXT" would become the same name
  // and one of them could not be reached.
  bool checkNames(const PackEntry& folder, const std::string& path) {
    std::set<std::string> seen;
    for (const auto& child : folder.children) {
      std::string where = path.empty() ? child.name : path + "/" + child.name;
      if (!usableName(child.name, options.codePage)) {
        error = where +
                ": a member name must be non-empty and hold no \"/\" or \"\\\" (the game reads both as "
                "folder separators)";
        return false;
      }
      if (!seen.insert(searchForm(child.name, options.codePage)).second) {
        error = where + ": another name in the same folder differs from it only in letter case";
        return false;
      }
    }
    return true;
  }

  // Fills all four blocks from the tree. After a failure they are left half built and must not be
  // used.
  bool build(const PackEntry& root) {
    if (options.version > kNewestVersion) {
      error = "archive version " + std::to_string(options.version) + " does not exist (0-4)";
      return false;
    }
    // The root's own entry comes first; then each folder's entries one after another,
    // folders in breadth-first order, so that every folder's entries are contiguous.
    std::vector<Folder> folders{{&root, static_cast<std::uint32_t>(addEntry("", kDirectoryAttribute)), kNoParent, ""}};
    // The list grows inside the loop as sub-folders are found, which gives the breadth-first order
    // and rules out iterators.
    for (std::size_t f = 0; f < folders.size(); ++f) {
      // A copy, because push_back below may move the list while this folder is still in use.
      const Folder folder = folders[f];
      if (!checkNames(*folder.entry, folder.path)) return false;
      // Sorting pointers by name makes the layout independent of the order of the children,
      // without changing or copying the caller's tree.
      std::vector<const PackEntry*> children;
      for (const auto& c : folder.entry->children) children.push_back(&c);
      std::sort(children.begin(), children.end(),
                [](const PackEntry* a, const PackEntry* b) { return a->name < b->name; });
      std::size_t record = directories.size();
      directories.resize(record + kDirectoryRecordSize, 0);
      put32(directories, record, folder.ownEntry);
      put32(directories, record + 4, folder.parent);
      put32(directories, record + 8, children.size());
      // Where the first child's entry is about to go. It must be read before the loop below adds
      // entries; an empty folder gets a count of 0 and an offset with no entries of its own.
      put32(directories, record + 12, files.size());
      for (const PackEntry* child : children) {
        std::string path = folder.path.empty() ? child->name : folder.path + "/" + child->name;
        if (child->directory) {
          // Records are written in list order, so the folder's index gives its offset in advance:
          // with just the root in the list, the first sub-folder is number 1 and its record will
          // be at 16.
          std::size_t entry = addEntry(child->name, kDirectoryAttribute);
          // The folder's directory record is written when its turn comes, in this order.
          put32(files, entry + 32, folders.size() * kDirectoryRecordSize);
          folders.push_back({child, static_cast<std::uint32_t>(entry), static_cast<std::uint32_t>(record), path});
        } else {
          std::size_t entry = addEntry(child->name, kFileAttribute);
          if (!addData(entry, *child, path)) return false;
        }
      }
    }
    // The root's own entry points at the root directory record.
    put32(files, 32, 0);
    return true;
  }
};

std::string joinFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Creates a folder and its missing parents, one longer prefix at a time: "/a/b" tries "/a", then
// "/a/b", skipping the empty prefix before the first slash. Folders that already exist are
// accepted.
bool makeFolders(const std::string& path, std::string& error) {
  std::string partial;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    partial = path.substr(0, j);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      error = partial + ": cannot create the folder: " + std::strerror(errno);
      return false;
    }
    i = j + 1;
  }
  // mkdir also reports EEXIST when a plain file has that name, so the final path is checked to be
  // a folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + ": not a folder";
    return false;
  }
  return true;
}

// Reads a folder's content recursively into the entry. The set holds the folders on the current
// path by device and inode, not all those seen: a link back to a parent fails, while two links to
// the same folder side by side are packed twice.
bool readFolder(const std::string& path, PackEntry& folder, std::set<std::pair<dev_t, ino_t>>& open,
                std::string& error) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    error = path + ": cannot read the folder: " + std::strerror(errno);
    return false;
  }
  // All names are gathered and the directory closed before descending, so deep trees do not hold a
  // handle open per level.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string child = joinFolder(path, name);
    struct stat st {};
    // stat follows symbolic links, so a link is packed as what it points to and a dangling one
    // stops the packing.
    if (::stat(child.c_str(), &st) != 0) {
      error = child + ": " + std::strerror(errno);
      return false;
    }
    PackEntry entry;
    entry.name = name;
    if (S_ISDIR(st.st_mode)) {
      entry.directory = true;
      auto id = std::make_pair(st.st_dev, st.st_ino);
      if (!open.insert(id).second) {
        error = child + ": a link leads back into a folder being packed";
        return false;
      }
      bool ok = readFolder(child, entry, open, error);
      // Removed on failure too, so the set again matches the current path.
      open.erase(id);
      if (!ok) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (!readWholeFile(child, entry.data, error)) return false;
    } else {
      error = child + ": neither a file nor a folder";
      return false;
    }
    folder.children.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

// Serialises the tree in the order header, data, names, file entries, directory records. `out` is
// left untouched unless the build and the size check succeed.
bool writeArchive(const PackEntry& root, const PackOptions& options, std::vector<std::uint8_t>& out,
                  std::string& error) {
  Writer w{options, error, {}, {}, {}, {}};
  if (!w.build(root)) return false;
  const std::size_t header = headerSize(options.version);
  const std::uint64_t tableSize = w.names.size() + w.files.size() + w.directories.size();
  // The table block follows the member data: a version 4 archive with 100 data bytes has it at 28
  // + 100 = 128.
  const std::uint64_t tableOffset = header + w.data.size();
  if (tableOffset + tableSize > std::numeric_limits<std::uint32_t>::max()) {
    error = "the archive would be larger than 4 GiB, which its 32-bit offsets cannot address";
    return false;
  }
  out.assign(header, 0);
  put16(out, 0, kArchiveMagic);
  put16(out, 2, options.version);
  put32(out, 4, tableSize);
  put32(out, 8, header);  // data start: members follow the header
  put32(out, 12, tableOffset);
  // The names start the table block, so these two offsets count from the block's start, not from
  // the start of the file.
  put32(out, 16, w.names.size());
  put32(out, 20, w.names.size() + w.files.size());
  // Headers before version 4 are 24 bytes long and have no room for this field.
  if (options.version >= 4) put32(out, 24, options.codePage);
  out.insert(out.end(), w.data.begin(), w.data.end());
  out.insert(out.end(), w.names.begin(), w.names.end());
  out.insert(out.end(), w.files.begin(), w.files.end());
  out.insert(out.end(), w.directories.begin(), w.directories.end());
  ArchiveKey key = options.fallbackKey ? fallbackArchiveKey()
                                       : makeArchiveKey(options.keyString ? options.keyString->c_str() : nullptr);
  // Done last and from offset 0, since the header is scrambled as well and the key index follows
  // the position in the finished file.
  scramble(out.data(), out.size(), 0, key);
  return true;
}

bool readTree(const std::string& folder, PackEntry& root, std::string& error) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder + ": not a folder";
    return false;
  }
  root = PackEntry{};
  root.directory = true;
  // The top folder is entered first, so a link back to it from below is caught too.
  std::set<std::pair<dev_t, ino_t>> open{{st.st_dev, st.st_ino}};
  return readFolder(folder, root, open, error);
}

// Writes all members below `folder`, creating it if needed. It stops at the first failure and
// leaves what was already written in place.
bool extractArchive(const Archive& archive, const std::string& folder, std::string& error) {
  if (!makeFolders(folder, error)) return false;
  // The visitor's return value just tells the walk whether to go on, so its own failure is kept
  // here; success needs both this and the walk's result.
  bool ok = true;
  std::string problem;
  bool walked = archive.forEachMember(
      [&](const std::string& path, const MemberInfo& member) {
        // Every component must be a plain name, so nothing lands outside `folder`.
        std::size_t start = 0;
        // Checks the path piece by piece: "a/../b" is refused at "..", and "a//b" at its empty
        // middle component.
        for (;;) {
          std::size_t end = path.find('/', start);
          std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
          if (!usableName(name, archive.codePage())) {
            error = path + ": a member name that cannot be written as a file name";
            ok = false;
            return false;
          }
          if (end == std::string::npos) break;
          start = end + 1;
        }
        std::string target = joinFolder(folder, path);
        if (member.isDirectory()) {
          ok = makeFolders(target, error);
          return ok;
        }
        MemberStream stream;
        std::string why;
        if (!archive.openMember(member, stream, &why)) {
          error = path + ": " + why;
          ok = false;
          return false;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.size()));
        if (stream.read(bytes.data(), bytes.size()) != bytes.size()) {
          error = path + ": cannot read the member";
          ok = false;
          return false;
        }
        ok = writeWholeFile(target, bytes, error);
        return ok;
      },
      &problem);
  if (!walked) error = problem;
  return walked && ok;
}

// Reads as many bytes as the file had when it was opened: later growth is ignored and shrinking is
// an error. After a failed read `out` may be partly filled.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // The message is built before close, which could change errno.
    error = path + ": cannot read: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    // A signal interrupted the call before anything was read, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path + ": cannot read: " + (n < 0 ? std::strerror(errno) : "the file shrank while being read");
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

// Replaces the file's content, creating missing parent folders first. A failure part way leaves a
// truncated file behind.
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::size_t cut = path.rfind('/');
  // A slash at position 0 means the parent is the root folder, which needs no creating.
  if (cut != std::string::npos && cut > 0 && !makeFolders(path.substr(0, cut), error)) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so it is called again from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path + ": cannot write: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write as late as close, so its result counts as well.
  if (::close(fd) != 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace archive
