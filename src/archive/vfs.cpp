// Placeholder seam: plain files only. Replaced by the archive reader.
#include "archive/vfs.h"

#include <cstdio>
#include <mutex>

namespace {
constexpr int kMaxFiles = 512;
std::FILE* g_files[kMaxFiles];
int g_eof[kMaxFiles];
std::mutex g_mutex;
void (*g_sink)(const char*) = nullptr;
bool valid(int h) { return h >= 0 && h < kMaxFiles && g_files[h]; }
}  // namespace

int SetUseArchiveFlag(int) { return 0; }
int SetArchiveExtension(const char*) { return 0; }
int SetArchiveKeyString(const char*) { return 0; }
void setArchiveLogSink(void (*sink)(const char*)) { g_sink = sink; }

int fileOpen(const char* path) {
  std::lock_guard lock(g_mutex);
  for (int h = 0; h < kMaxFiles; ++h) {
    if (!g_files[h]) {
      g_files[h] = std::fopen(path, "rb");
      g_eof[h] = 0;
      return g_files[h] ? h : -1;
    }
  }
  return -1;
}
std::size_t fileRead(void* buffer, std::size_t size, int h) {
  std::lock_guard lock(g_mutex);
  if (!valid(h)) return 0;
  std::size_t n = std::fread(buffer, 1, size, g_files[h]);
  if (n < size) g_eof[h] = 1;
  return n;
}
int fileSeek(int h, std::int64_t offset, int origin) {
  std::lock_guard lock(g_mutex);
  if (!valid(h)) return -1;
  g_eof[h] = 0;
  return std::fseek(g_files[h], static_cast<long>(offset), origin);
}
std::int64_t fileTell(int h) {
  std::lock_guard lock(g_mutex);
  return valid(h) ? std::ftell(g_files[h]) : -1;
}
int fileEof(int h) {
  std::lock_guard lock(g_mutex);
  return valid(h) ? g_eof[h] : 1;
}
std::int64_t fileSize(int h) {
  std::lock_guard lock(g_mutex);
  if (!valid(h)) return -1;
  long pos = std::ftell(g_files[h]);
  std::fseek(g_files[h], 0, SEEK_END);
  long end = std::ftell(g_files[h]);
  std::fseek(g_files[h], pos, SEEK_SET);
  return end;
}
int fileClose(int h) {
  std::lock_guard lock(g_mutex);
  if (!valid(h)) return -1;
  std::fclose(g_files[h]);
  g_files[h] = nullptr;
  return 0;
}
bool fileReadAll(const char* path, std::vector<std::uint8_t>& out) {
  int h = fileOpen(path);
  if (h < 0) return false;
  std::int64_t size = fileSize(h);
  if (size < 0) { fileClose(h); return false; }
  out.resize(static_cast<std::size_t>(size));
  std::size_t n = fileRead(out.data(), out.size(), h);
  fileClose(h);
  return n == out.size();
}
void archiveShutdown() {
  std::lock_guard lock(g_mutex);
  for (auto& f : g_files) if (f) { std::fclose(f); f = nullptr; }
}
