#pragma once
// Programs that the tests run as processes of their own: each started with its standard output
// and error in files of its own folder, watched for a line of output, and its replays listed;
// and what the game prints when it checks a replay file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace process_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What `kubelo --headless --replay FILE` prints, standard error included.
inline std::string checkReplay(const fs::path& file) {
  const std::string command =
      std::string("'") + KUBELO_BINARY_DIR + "/kubelo' --headless --replay '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    pclose(p);
  }
  return out;
}

// A program with its standard output in out.txt and its standard error in err.txt of `dir`.
struct Program {
  fs::path dir;
  pid_t pid = -1;

  void start(const std::string& program, const std::vector<std::string>& options) {
    fs::create_directories(dir);
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    const std::string out = (dir / "out.txt").string();
    pid = fork();
    if (pid == 0) {
      if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
      if (!std::freopen((dir / "err.txt").c_str(), "w", stderr)) _exit(126);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  // The game, headless, with its save file in `dir`, then `options`.
  void startGame(const std::vector<std::string>& options) {
    std::vector<std::string> o = {"--headless", "--save", (dir / "kubelo.sav").string()};
    o.insert(o.end(), options.begin(), options.end());
    start(std::string(KUBELO_BINARY_DIR) + "/kubelo", o);
  }
  std::string out() const { return readFile(dir / "out.txt"); }
  // Waits until the program has printed `text` (true) or `seconds` passed.
  bool waitFor(const std::string& text, double seconds) const {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (out().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The replay files in `folder`, in name order.
  static std::vector<fs::path> files(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".kbr") found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<fs::path> replays() const { return files(dir / "replays"); }
  // Ends the program with `sig`; its exit status, or -1 when it had to be killed.
  int stop(int sig = SIGTERM, double seconds = 5) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (Clock::now() < until) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
  }
  // The resident memory of the process, in KB.
  long residentKb() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
};

}  // namespace process_test
