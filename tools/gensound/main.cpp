// kubelo-gensound: composes, synthesises and encodes the game's music and effects.
//
//   kubelo-gensound OUTDIR            write the 20 sound files into OUTDIR
//   kubelo-gensound --check DIR       measure the files in DIR; non-zero exit on a failure
//   kubelo-gensound --listen DIR OUT  write seam and crossfade renders of DIR's music into OUT
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_io.h"
#include "check.h"
#include "effects.h"
#include "songs.h"

namespace {

constexpr float kVorbisQuality = 0.4f;  // about 128 kbit/s

int generate(const std::string& dir, unsigned jobs) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "kubelo-gensound: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<std::function<std::string()>> tasks;  // each returns an error text, empty on success
  for (const gs::Piece& p : gs::pieces()) {
    for (bool hurried : {false, true}) {
      const std::string& name = hurried ? p.hurriedFile : p.normalFile;
      if (name.empty()) continue;
      tasks.emplace_back([&p, hurried, path = dir + "/" + name]() -> std::string {
        const gs::Stereo s = gs::renderPiece(p, hurried);
        std::string err;
        if (!gs::writeOgg(path, s, kVorbisQuality, err)) return err;
        return {};
      });
    }
  }
  tasks.emplace_back([dir]() -> std::string {
    std::string err;
    for (const gs::Effect& e : gs::renderEffects())
      if (!gs::writeWav(dir + "/" + e.file, e.sound, err)) return err;
    return {};
  });
  // Workers take the next task in turn; each task writes its own files, so the order does not matter.
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::vector<std::string> errors;
  const auto worker = [&]() {
    for (std::size_t i = next++; i < tasks.size(); i = next++) {
      std::string err;
      try {
        err = tasks[i]();
      } catch (const std::exception& e) {
        err = e.what();
      }
      if (!err.empty()) {
        std::lock_guard<std::mutex> lock(m);
        errors.push_back(err);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < jobs; ++i) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  for (const auto& e : errors) std::fprintf(stderr, "kubelo-gensound: %s\n", e.c_str());
  return errors.empty() ? 0 : 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: kubelo-gensound [--jobs N] OUTDIR\n"
               "       kubelo-gensound --check DIR\n"
               "       kubelo-gensound --listen DIR OUTDIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--check") return gs::checkFolder(args[1]) == 0 ? 0 : 1;
  if (args.size() == 3 && args[0] == "--listen") return gs::renderListening(args[1], args[2]) == 0 ? 0 : 1;
  unsigned jobs = 2;
  if (args.size() == 3 && args[0] == "--jobs") {
    jobs = static_cast<unsigned>(std::max(1, std::atoi(args[1].c_str())));
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return usage();
  return generate(args[0], jobs);
}
