// The file-access seam: archive lookup, the tables of open archives and open files, and
// member streams that behave like plain files. One mutex guards everything; decoding a
// compressed member happens outside it so that the audio thread's reads never wait for
// a large picture to be unpacked.
#include "archive/vfs.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/paths.h"

using archive::AbsolutePath;
using archive::Archive;
using archive::comparable;
using archive::MemberInfo;
using archive::MemberStream;

namespace {

constexpr int kMaxOpenFiles = 512;
constexpr int kMaxArchives = 512;
constexpr std::size_t kMaxExtension = 63;
constexpr std::size_t kMaxKeyString = 12;
const char* const kDefaultExtension = "ARC";

const char* const kTooManyFiles = "同時に開けるファイルの数が限界を超えました";
const char* const kNoMemory = "ファイルの情報を格納するメモリの確保に失敗しました";
const char* const kNotInArchive = "アーカイブファイルの中に指定のファイルは見つかりませんでした";

std::atomic<bool> g_englishMessages{false};

// One of the three messages above in the language chosen for them.
const char* wording(const char* message) {
  if (!g_englishMessages.load()) return message;
  if (message == kTooManyFiles) return "Too many files are open at once";
  if (message == kNoMemory) return "Not enough memory to open a file";
  if (message == kNotInArchive) return "The file is not in its archive";
  return message;
}

struct ArchiveSlot {
  std::string diskPath;
  std::shared_ptr<Archive> archive;  // null: free
  int openMembers = 0;
};

struct OpenFile {
  MemberStream stream;
  int archiveSlot = -1;  // -1 for a plain file
  bool ready = false;    // false while the open is still decoding outside the lock
};

// The archive found last and the folder path it stands for (step 2 of the lookup).
struct LastArchive {
  std::vector<std::string> folder;  // comparable parts
  int slot = -1;
};

struct State {
  std::mutex mutex;
  bool useArchives = false;
  std::string extension = kDefaultExtension;
  bool hasKeyString = false;
  std::string keyString;
  void (*sink)(const char*) = nullptr;
  std::array<ArchiveSlot, kMaxArchives> archives;
  std::array<std::unique_ptr<OpenFile>, kMaxOpenFiles> files;
  LastArchive last;
  std::uint64_t shutdowns = 0;  // lets an open that ran without the lock notice a shut-down
};

State& state() {
  static State s;
  return s;
}

// Messages gathered while the lock is held and written after it is released, so that a
// sink that itself opens files cannot deadlock. Declare it before the lock.
class Messages {
 public:
  ~Messages() {
    if (lines_.empty()) return;
    void (*sink)(const char*);
    {
      std::lock_guard lock(state().mutex);
      sink = state().sink;
    }
    for (const auto& line : lines_) {
      if (sink) {
        sink(line.c_str());
      } else {
        std::fprintf(stderr, "kubelo: %s\n", line.c_str());
      }
    }
  }
  void add(std::string line) { lines_.push_back(std::move(line)); }

 private:
  std::vector<std::string> lines_;
};

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// What a path resolves to.
struct Target {
  enum Kind { Plain, Member, Missing, Damaged } kind = Plain;
  AbsolutePath path;
  int archiveSlot = -1;
  MemberInfo member;
};

void closeIdleArchives(State& s) {
  for (int i = 0; i < kMaxArchives; ++i) {
    ArchiveSlot& slot = s.archives[static_cast<std::size_t>(i)];
    if (slot.archive && slot.openMembers == 0) {
      slot = ArchiveSlot{};
      if (s.last.slot == i) s.last = LastArchive{};
    }
  }
}

// The archive file at `diskPath`, from the table or opened now; -1 when it is not an archive.
int archiveAt(State& s, const std::string& diskPath, Messages& messages) {
  int freeSlot = -1;
  for (int i = 0; i < kMaxArchives; ++i) {
    const ArchiveSlot& slot = s.archives[static_cast<std::size_t>(i)];
    if (slot.archive && slot.diskPath == diskPath) return i;
    if (!slot.archive && freeSlot < 0) freeSlot = i;
  }
  std::string problem;
  auto opened =
      Archive::open(archive::openFileSource(diskPath), s.hasKeyString ? s.keyString.c_str() : nullptr, &problem);
  if (!opened) {
    if (!problem.empty()) messages.add(diskPath + ": not a usable archive: " + problem);
    return -1;
  }
  if (freeSlot < 0) {
    closeIdleArchives(s);
    for (int i = 0; i < kMaxArchives && freeSlot < 0; ++i) {
      if (!s.archives[static_cast<std::size_t>(i)].archive) freeSlot = i;
    }
    if (freeSlot < 0) {
      // Every archive has a member open; the open-file limit normally stops us first.
      messages.add(diskPath + ": too many archives in use at once");
      return -1;
    }
  }
  s.archives[static_cast<std::size_t>(freeSlot)] = ArchiveSlot{diskPath, std::move(opened), 0};
  return freeSlot;
}

std::vector<std::string> memberComponents(const AbsolutePath& path, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < path.parts.size(); ++i) out.push_back(path.parts[i].text);
  return out;
}

Target lookUp(State& s, int slot, const AbsolutePath& path, std::size_t folderLength, Messages& messages,
              const char* asked) {
  Target t;
  t.archiveSlot = slot;
  const ArchiveSlot& a = s.archives[static_cast<std::size_t>(slot)];
  std::string problem;
  switch (a.archive->find(memberComponents(path, folderLength), t.member, &problem)) {
    case Archive::Lookup::Found:
      t.kind = Target::Member;
      break;
    case Archive::Lookup::Missing:
      t.kind = Target::Missing;
      messages.add(std::string(wording(kNotInArchive)) + ": " + asked);
      break;
    case Archive::Lookup::Damaged:
      t.kind = Target::Damaged;
      messages.add(a.diskPath + ": damaged archive, cannot open " + asked + ": " + problem);
      break;
  }
  return t;
}

Target resolve(State& s, const char* asked, Messages& messages) {
  Target t;
  t.path = archive::makeAbsolute(asked, currentDirectory());
  if (!s.useArchives || t.path.emptyComponent) return t;
  std::vector<std::string> keys;
  for (const auto& part : t.path.parts) keys.push_back(comparable(part));

  // The archive found last covers the path when its folder is a leading part of it.
  const LastArchive& last = s.last;
  if (last.slot >= 0 && last.folder.size() < keys.size() &&
      std::equal(last.folder.begin(), last.folder.end(), keys.begin())) {
    return lookUp(s, last.slot, t.path, last.folder.size(), messages, asked);
  }
  // Otherwise every leading part, shortest first, names a possible archive file.
  for (std::size_t length = 1; length < keys.size(); ++length) {
    std::vector<std::string> file(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(length));
    file.back() += "." + s.extension;
    auto diskPath = archive::findIgnoringCase(file);
    if (!diskPath) continue;
    int slot = archiveAt(s, *diskPath, messages);
    if (slot < 0) continue;
    s.last =
        LastArchive{std::vector<std::string>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(length)), slot};
    return lookUp(s, slot, t.path, length, messages, asked);
  }
  return t;
}

std::shared_ptr<archive::ByteSource> openPlain(const AbsolutePath& path) {
  std::vector<std::string> components;
  for (const auto& part : path.parts) components.push_back(part.text);
  if (auto source = archive::openFileSource(archive::joinPath(components))) return source;
  // Like the file system the game was made for, find the file whatever its letter case.
  auto found = archive::findIgnoringCase(components);
  return found ? archive::openFileSource(*found) : nullptr;
}

// Handles are the slot number plus one: the platform hands a handle to decoders as their
// opaque `void*` data, and handle 0 would arrive there as a null pointer.
int handleOf(int slot) { return slot + 1; }
int slotOf(int handle) { return handle - 1; }

OpenFile* fileFor(State& s, int handle) {
  int slot = slotOf(handle);
  if (slot < 0 || slot >= kMaxOpenFiles) return nullptr;
  OpenFile* f = s.files[static_cast<std::size_t>(slot)].get();
  return f && f->ready ? f : nullptr;
}

void release(State& s, int slot) {
  auto& file = s.files[static_cast<std::size_t>(slot)];
  if (file && file->archiveSlot >= 0) --s.archives[static_cast<std::size_t>(file->archiveSlot)].openMembers;
  file.reset();
}

}  // namespace

int SetUseArchiveFlag(int flag) {
  std::lock_guard lock(state().mutex);
  state().useArchives = flag != 0;
  return 0;
}

int SetArchiveExtension(const char* extension) {
  std::lock_guard lock(state().mutex);
  std::size_t length = extension ? std::strlen(extension) : 0;
  state().extension = length >= 1 && length <= kMaxExtension ? extension : kDefaultExtension;
  return 0;
}

int SetArchiveKeyString(const char* keyString) {
  std::lock_guard lock(state().mutex);
  State& s = state();
  s.hasKeyString = keyString != nullptr;
  s.keyString = keyString ? std::string(keyString).substr(0, kMaxKeyString) : std::string();
  return 0;
}

void setArchiveMessagesEnglish(bool english) { g_englishMessages.store(english); }

void setArchiveLogSink(void (*sink)(const char* message)) {
  std::lock_guard lock(state().mutex);
  state().sink = sink;
}

int fileOpen(const char* path) {
  if (!path) return -1;
  State& s = state();
  Messages messages;
  std::unique_lock lock(s.mutex);
  int slot = -1;
  for (int i = 0; i < kMaxOpenFiles && slot < 0; ++i) {
    if (!s.files[static_cast<std::size_t>(i)]) slot = i;
  }
  if (slot < 0) {
    messages.add(std::string(wording(kTooManyFiles)) + ": " + path);
    return -1;
  }
  auto& record = s.files[static_cast<std::size_t>(slot)];
  record.reset(new (std::nothrow) OpenFile);
  if (!record) {
    messages.add(std::string(wording(kNoMemory)) + ": " + path);
    return -1;
  }
  OpenFile* mine = record.get();
  try {
    Target target = resolve(s, path, messages);
    if (target.kind == Target::Missing || target.kind == Target::Damaged) {
      record.reset();
      return -1;
    }
    std::shared_ptr<Archive> owner;
    if (target.kind == Target::Member) {
      record->archiveSlot = target.archiveSlot;
      ArchiveSlot& container = s.archives[static_cast<std::size_t>(target.archiveSlot)];
      ++container.openMembers;  // keeps the archive in the table while we work without the lock
      owner = container.archive;
    }
    // The handle is reserved (the record exists but is not ready); the slow part follows
    // without the lock.
    const std::uint64_t generation = s.shutdowns;
    lock.unlock();
    MemberStream stream;
    std::string problem;
    bool ok = false;
    try {
      if (owner) {
        ok = owner->openMember(target.member, stream, &problem);
      } else if (auto source = openPlain(target.path)) {
        stream = MemberStream::plain(std::move(source));
        ok = true;
      }
    } catch (const std::bad_alloc&) {
      problem = kNoMemory;
    }
    lock.lock();
    if (s.shutdowns != generation) return -1;  // everything was closed meanwhile
    if (!ok) {
      if (owner) {
        messages.add(problem == kNoMemory ? std::string(wording(kNoMemory)) + ": " + path
                                          : s.archives[static_cast<std::size_t>(record->archiveSlot)].diskPath +
                                                ": damaged archive, cannot open " + path + ": " + problem);
      }
      release(s, slot);
      return -1;
    }
    record->stream = std::move(stream);
    record->ready = true;
    return handleOf(slot);
  } catch (const std::bad_alloc&) {
    if (!lock.owns_lock()) lock.lock();
    messages.add(std::string(wording(kNoMemory)) + ": " + path);
    if (s.files[static_cast<std::size_t>(slot)].get() == mine && mine && !mine->ready) release(s, slot);
    return -1;
  }
}

std::size_t fileRead(void* buffer, std::size_t size, int handle) {
  std::lock_guard lock(state().mutex);
  OpenFile* f = fileFor(state(), handle);
  if (!f || (!buffer && size > 0)) return 0;
  return f->stream.read(buffer, size);
}

int fileSeek(int handle, std::int64_t offset, int origin) {
  std::lock_guard lock(state().mutex);
  OpenFile* f = fileFor(state(), handle);
  return f ? f->stream.seek(offset, origin) : -1;
}

std::int64_t fileTell(int handle) {
  std::lock_guard lock(state().mutex);
  OpenFile* f = fileFor(state(), handle);
  return f ? static_cast<std::int64_t>(f->stream.tell()) : -1;
}

int fileEof(int handle) {
  std::lock_guard lock(state().mutex);
  OpenFile* f = fileFor(state(), handle);
  return f ? (f->stream.eof() ? 1 : 0) : 1;
}

std::int64_t fileSize(int handle) {
  std::lock_guard lock(state().mutex);
  OpenFile* f = fileFor(state(), handle);
  return f ? static_cast<std::int64_t>(f->stream.size()) : -1;
}

int fileClose(int handle) {
  std::lock_guard lock(state().mutex);
  if (!fileFor(state(), handle)) return -1;
  release(state(), slotOf(handle));
  return 0;
}

bool fileReadAll(const char* path, std::vector<std::uint8_t>& out) {
  int handle = fileOpen(path);
  if (handle < 0) return false;
  bool ok = false;
  {
    std::lock_guard lock(state().mutex);
    OpenFile* f = fileFor(state(), handle);
    if (f) {
      MemberStream& stream = f->stream;
      if (stream.inMemory() && stream.tell() == 0) {
        out = std::move(stream.buffer());  // a decoded member: hand over its bytes
        stream = MemberStream();
        ok = true;
      } else {
        try {
          out.resize(static_cast<std::size_t>(stream.size()));
          ok = stream.read(out.data(), out.size()) == out.size();
        } catch (const std::bad_alloc&) {
          ok = false;
        }
      }
    }
  }
  fileClose(handle);
  return ok;
}

void archiveShutdown() {
  std::lock_guard lock(state().mutex);
  State& s = state();
  for (auto& f : s.files) f.reset();
  for (auto& a : s.archives) a = ArchiveSlot{};
  s.last = LastArchive{};
  ++s.shutdowns;
}
