#include "match/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kTemporarySuffix = ".tmp";

// The process number of a name "BASE.PID.tmp", with BASE given back; 0 when the name is not one.
long temporaryOwner(const std::string& name, std::string& base) {
  const std::string suffix = kTemporarySuffix;
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
  const std::string rest = name.substr(0, name.size() - suffix.size());
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size() || rest.size() - dot - 1 > 9) return 0;
  long pid = 0;
  for (std::size_t i = dot + 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  base = rest.substr(0, dot);
  return pid;
}

// A process that no longer exists; one of another user's (EPERM) or our own still counts as running.
bool processGone(long pid) { return pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

void removeIf(const std::filesystem::path& folder, bool (*wanted)(const std::string& base, const std::string& arg),
              const std::string& arg) {
  std::error_code ec;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    std::string base;
    const long pid = temporaryOwner(name, base);
    if (pid <= 0 || !wanted(base, arg)) continue;
    struct stat st {};
    // Never follow a link or touch anything but a plain file.
    if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (processGone(pid)) unlink(entry.path().c_str());
  }
}

}  // namespace

void removeLeftoverTemporaries(const std::string& path) {
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (!file.has_filename()) return;
  removeIf(
      folder, [](const std::string& base, const std::string& name) { return base == name; }, file.filename().string());
}

void removeLeftoverTemporariesIn(const std::string& folder, const std::string& extension) {
  if (folder.empty() || extension.empty()) return;
  removeIf(
      folder,
      [](const std::string& base, const std::string& ext) {
        return base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0;
      },
      extension);
}

bool writeFileWhole(const std::string& path, const void* data, std::size_t size) {
  // One left behind by a run that was killed while writing is never read, and a later run
  // with the same process number replaces it.
  const std::string temporary = path + "." + std::to_string(getpid()) + kTemporarySuffix;
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == size && fsync(fd) == 0;
  int failure = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  // The move itself reaches the disk with the folder's own entry.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}
