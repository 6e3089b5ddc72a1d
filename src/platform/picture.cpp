#include "platform/picture.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/png_decode.h"

namespace {

// Runs shorter than this are drawn with their neighbours by the general arithmetic, which
// gives the same pixels; longer ones are skipped (clear) or copied (opaque).
constexpr int kShortestRun = 8;

std::string baseName(const char* path) {
  std::string p(path ? path : "");
  std::size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- the picture store -------------------------------------------------------------------

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kBlockBytes = std::size_t{64} << 20;  // address space only until touched

struct Block {
  void* mapping;
  std::size_t mappingBytes;
  std::uint8_t* base;  // aligned to a huge page
  std::size_t bytes;
  std::size_t used;
};

std::mutex g_storeMutex;
std::vector<Block> g_blocks;

bool mapBlock(std::size_t bytes, Block& out) {
  bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t mappingBytes = bytes + kHugePage;
  void* mapping =
      mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return false;
  // The first huge-page boundary inside the mapping, reached from the mapping's own pointer.
  const auto address = reinterpret_cast<std::uintptr_t>(mapping);
  auto* base = static_cast<std::uint8_t*>(mapping) + (kHugePage - address % kHugePage) % kHugePage;
#ifdef MADV_HUGEPAGE
  madvise(base, bytes, MADV_HUGEPAGE);  // a hint: without huge pages the block still works
#endif
  out = Block{mapping, mappingBytes, base, bytes, 0};
  return true;
}

}  // namespace

std::uint32_t* allocatePixels(std::size_t count) {
  // At most 2^40 pixels, and never so many that the byte count overflows (32-bit builds).
  constexpr std::uint64_t kMostPixels = std::min<std::uint64_t>(std::uint64_t{1} << 40, (SIZE_MAX - 63) / 4);
  if (count == 0 || count > kMostPixels) return nullptr;
  const std::size_t bytes = (count * 4 + 63) / 64 * 64;
  std::lock_guard lock(g_storeMutex);
  if (g_blocks.empty() || g_blocks.back().bytes - g_blocks.back().used < bytes) {
    // A picture larger than half a block gets a block of its own; the block in use stays
    // in use for the smaller ones that follow.
    Block block{};
    if (!mapBlock(std::max(bytes, kBlockBytes), block)) return nullptr;
    if (bytes > kBlockBytes / 2 && !g_blocks.empty()) {
      g_blocks.insert(g_blocks.end() - 1, block);
      Block& own = g_blocks[g_blocks.size() - 2];
      own.used = bytes;
      return reinterpret_cast<std::uint32_t*>(own.base);
    }
    g_blocks.push_back(block);
  }
  Block& block = g_blocks.back();
  auto* pixels = reinterpret_cast<std::uint32_t*>(block.base + block.used);
  block.used += bytes;
  return pixels;
}

void releaseAllPixels() {
  std::lock_guard lock(g_storeMutex);
  for (const Block& block : g_blocks) munmap(block.mapping, block.mappingBytes);
  g_blocks.clear();
}

void analysePicture(Picture& image) {
  const int w = image.width;
  const std::uint32_t* px = image.pixels.get();
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(image.height);
  image.colour = px[0];
  image.uniform = std::all_of(px, px + count, [&](std::uint32_t p) { return p == image.colour; });
  image.spans.clear();
  image.rowSpans.assign(static_cast<std::size_t>(image.height) + 1, 0);
  for (int y = 0; y < image.height; ++y) {
    image.rowSpans[static_cast<std::size_t>(y)] = static_cast<std::uint32_t>(image.spans.size());
    const std::uint32_t* row = px + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    int mixedStart = -1;
    auto closeMixed = [&](int end) {
      if (mixedStart >= 0)
        image.spans.push_back(
            Span{static_cast<std::uint16_t>(mixedStart), static_cast<std::uint16_t>(end - mixedStart), false});
      mixedStart = -1;
    };
    for (int x = 0; x < w;) {
      const std::uint32_t a = row[x] >> 24;
      int end = x + 1;
      if (a == 0 || a == 255)
        while (end < w && (row[end] >> 24) == a) ++end;
      const int length = end - x;
      if (a == 0 && (length >= kShortestRun || x == 0 || end == w)) {
        closeMixed(x);
      } else if (a == 255 && length >= kShortestRun) {
        closeMixed(x);
        image.spans.push_back(Span{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(length), true});
      } else if (mixedStart < 0) {
        mixedStart = x;
      }
      x = end;
    }
    closeMixed(w);
  }
  image.rowSpans[static_cast<std::size_t>(image.height)] = static_cast<std::uint32_t>(image.spans.size());
}

bool loadPicture(const char* path, Picture& out) {
  const std::string name = baseName(path);
  std::vector<std::uint8_t> file;
  if (!fileReadAll(path, file)) {
    platformLog("cannot read image %s", path);
    return false;
  }
  if (!decodePng(file, name, out)) return false;
  analysePicture(out);
  return true;
}

// ---- decoding ahead ------------------------------------------------------------------------

namespace {

struct Job {
  enum State { Waiting, Running, Done, Taken };
  std::string path;
  State state = Waiting;
  Picture picture;
  bool ok = false;
};

std::mutex g_mutex;                                                     // guards everything below
std::condition_variable g_finished;                                     // a job is done
std::deque<Job> g_jobs;                                                 // addresses stay put as jobs are added
std::unordered_map<std::string, std::deque<std::size_t>> g_waitingFor;  // path -> jobs not yet taken
std::size_t g_next = 0;                                                 // no job before this one is waiting
std::vector<std::thread> g_workers;
bool g_stopping = false;
int g_unfinished = 0;
double g_started = 0.0, g_ended = 0.0;

void finish(Job& job, Picture&& picture, bool ok) {
  std::lock_guard lock(g_mutex);
  job.picture = std::move(picture);
  job.ok = ok;
  job.state = Job::Done;
  if (--g_unfinished == 0) g_ended = nowMs();
  g_finished.notify_all();
}

void decode(Job& job) {
  Picture picture;
  const bool ok = loadPicture(job.path.c_str(), picture);
  finish(job, std::move(picture), ok);
}

void work() {
  for (;;) {
    Job* job = nullptr;
    {
      std::lock_guard lock(g_mutex);
      while (g_next < g_jobs.size() && g_jobs[g_next].state != Job::Waiting) ++g_next;
      if (g_stopping || g_next == g_jobs.size()) return;
      job = &g_jobs[g_next++];
      job->state = Job::Running;
    }
    decode(*job);
  }
}

}  // namespace

void decodeAhead(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::lock_guard lock(g_mutex);
  if (g_started == 0.0 || g_unfinished == 0) g_started = nowMs();
  for (const std::string& path : paths) {
    g_waitingFor[path].push_back(g_jobs.size());
    g_jobs.emplace_back();
    g_jobs.back().path = path;
    ++g_unfinished;
  }
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // A page without threads decodes each picture when it is taken.
  const unsigned cores = 0;
#else
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
#endif
  const std::size_t wanted = std::min<std::size_t>(cores, paths.size());
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      g_workers.emplace_back(work);
    } catch (const std::exception&) {
      break;  // no more threads: what is left is decoded when it is taken
    }
  }
}

bool takeDecoded(const std::string& path, Picture& out, bool& ok) {
  std::unique_lock lock(g_mutex);
  auto found = g_waitingFor.find(path);
  if (found == g_waitingFor.end() || found->second.empty()) return false;
  Job& job = g_jobs[found->second.front()];
  found->second.pop_front();
  if (job.state == Job::Waiting) {
    job.state = Job::Running;  // no worker has it yet: decode it here
    lock.unlock();
    decode(job);
    lock.lock();
  }
  g_finished.wait(lock, [&] { return job.state == Job::Done; });
  out = std::move(job.picture);
  ok = job.ok;
  job.state = Job::Taken;
  return true;
}

double decodeAheadMs() {
  std::lock_guard lock(g_mutex);
  if (g_started == 0.0) return 0.0;
  return (g_unfinished > 0 ? nowMs() : g_ended) - g_started;
}

void stopDecodingAhead() {
  {
    std::lock_guard lock(g_mutex);
    g_stopping = true;
  }
  for (std::thread& worker : g_workers) worker.join();
  std::lock_guard lock(g_mutex);
  g_workers.clear();
  g_jobs.clear();
  g_waitingFor.clear();
  g_next = 0;
  g_unfinished = 0;
  g_started = g_ended = 0.0;
  g_stopping = false;
}
