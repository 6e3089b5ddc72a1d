// Started with a window but without its data, the game does not open a black window: it says
// where it looked and how to get the data (on standard error, and in a message window where
// there is a display; none here), ends with status 1 and writes nothing, neither beside the
// program nor in the user's folders. Whole data folder missing, or one archive of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"

namespace {

using namespace process_test;

// Every file and folder under `root`, relative to it.
std::set<std::string> contents(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) found.insert(fs::relative(e.path(), root).string());
  return found;
}

// The exit status of the program, or -1 when it was still running after ten seconds.
int exitStatus(pid_t pid) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (Clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (before_.empty())
      unsetenv(name_);
    else
      setenv(name_, before_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string before_;
};

TEST(MissingDataTest, AWindowedRunWithoutItsDataSaysWhereItLookedAndWritesNothing) {
  const fs::path built = fs::path(KUBELO_BINARY_DIR) / "kubelo";
  if (!fs::exists(built)) GTEST_SKIP() << built << " is not built";
  if (fs::exists("/usr/local/share/kubelo/dat")) GTEST_SKIP() << "an installed game's data would be found";
  const fs::path root = fs::temp_directory_path() / ("kubelo_missing_data_" + std::to_string(getpid()));
  struct Case {
    const char* name;
    std::vector<std::string> archives;  // the ones that are there
    std::string named;                  // what the message must name, under the game's folder
  };
  const Case cases[] = {
      {"no data folder", {}, "dat"},
      {"the sound archive missing", {"kubelo_a.pak", "kubelo_c.pak"}, "dat/kubelo_b.pak"},
  };
  // No display: the message window cannot open, standard error carries the message alone.
  const ScopedVariable display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  const ScopedVariable video("SDL_VIDEODRIVER", "dummy");
  const ScopedVariable home("HOME", (root / "home").c_str());
  const ScopedVariable data("XDG_DATA_HOME", (root / "home" / "data").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    const fs::path game = root / "game";
    fs::create_directories(game);
    fs::create_directories(root / "home");
    fs::copy_file(built, game / "kubelo");
    if (!c.archives.empty()) fs::create_directories(game / "dat");
    for (const std::string& archive : c.archives) std::ofstream(game / "dat" / archive) << "x";
    const std::set<std::string> before = contents(root);
    Program program{root / "logs"};
    program.start((game / "kubelo").string(), {"--lang", "en"});
    EXPECT_EQ(exitStatus(program.pid), 1);
    const std::string err = readFile(root / "logs" / "err.txt");
    EXPECT_NE(err.find("Kubelo cannot start: its data is missing."), std::string::npos) << err;
    EXPECT_NE(err.find((game / c.named).string() + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("install the kubelo package"), std::string::npos) << err;
    EXPECT_EQ(program.out(), "");
    std::set<std::string> after = contents(root);
    for (const char* log : {"logs", "logs/out.txt", "logs/err.txt"}) after.erase(log);
    EXPECT_EQ(after, before) << "the run wrote files";
  }
  fs::remove_all(root);
}

}  // namespace
