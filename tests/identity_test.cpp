// A player's key file and the signatures that prove it to a server.
#include "net/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test works in a temporary folder named after the process id, so test programs running side
// by side do not touch each other's key files.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("identity_test_" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left; an old key file would be
    // loaded instead of a new one being made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static unsigned mode(const std::string& p) {
    // Zeroed first, so a file that does not exist gives mode 0 and fails a comparison with 0600.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(IdentityTest, IsMadeOnceKeptPrivateAndReadBackTheSame) {
  const std::string file = path("kubelo-identity.key");
  net::Identity first, again;
  std::string error;
  ASSERT_TRUE(net::loadOrCreateIdentity(file, first, error)) << error;
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(contents(file).find(net::keyText(first.publicKey)), std::string::npos) << "the file keeps the seed only";
  // The second call finds the file and has to give the same key; a newly made identity would have
  // another one.
  ASSERT_TRUE(net::loadOrCreateIdentity(file, again, error)) << error;
  EXPECT_EQ(again.publicKey, first.publicKey);

  // A file others could read is made private; a damaged one is refused and left alone.
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(net::loadOrCreateIdentity(file, again, error)) << error;
  EXPECT_EQ(mode(file), 0600u);
  const std::string damaged = path("damaged.key");
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before it is loaded.
  std::ofstream(damaged) << "ed25519-seed 12zz\n";
  EXPECT_FALSE(net::loadOrCreateIdentity(damaged, again, error));
  // "again" still held a good identity from the load above, so this shows that a refused file also
  // clears the result.
  EXPECT_FALSE(again.valid);
  EXPECT_EQ(contents(damaged), "ed25519-seed 12zz\n");
}

TEST_F(IdentityTest, ASignatureProvesOnlyItsOwnChallengeAndPurpose) {
  net::Identity me, other;
  std::string error;
  ASSERT_TRUE(net::loadOrCreateIdentity(path("me.key"), me, error)) << error;
  ASSERT_TRUE(net::loadOrCreateIdentity(path("other.key"), other, error)) << error;
  // The last refused case below means something only if the two keys differ.
  ASSERT_NE(me.publicKey, other.publicKey);
  const net::Nonce challenge = net::newChallenge();
  const net::Signature signature = net::signChallenge(me, challenge, "quick match");
  EXPECT_TRUE(net::verifyChallenge(me.publicKey, challenge, "quick match", signature));

  struct Case {
    const char* name;
    net::PublicKey key;
    net::Nonce challenge;
    const char* purpose;
  };
  // Each case changes one of key, challenge and purpose from the accepted call above and keeps the
  // signature, so a failure names the part that is not bound to it.
  const Case refused[] = {
      {"replayed to a fresh challenge", me.publicKey, net::newChallenge(), "quick match"},
      {"for another purpose", me.publicKey, challenge, "ladder"},
      {"claimed for another key", other.publicKey, challenge, "quick match"},
  };
  for (const Case& c : refused) EXPECT_FALSE(net::verifyChallenge(c.key, c.challenge, c.purpose, signature)) << c.name;
}

}  // namespace
