// Fuzz target: the online packet reader, and a rollback session taking the packet from its
// link. Whatever arrives, the reader either refuses it or gives a message that the writer writes
// back in a form the reader takes again; the session never reads outside what it holds.
#include <cstdint>
#include <vector>

#include "net/protocol.h"
#include "net/session.h"
#include "net/sim_link.h"
#include "net/transport.h"

namespace {

std::vector<std::uint8_t> encodeAgain(const net::Message& m) {
  switch (m.type) {
    case net::MsgType::Hello:
      return net::encode(m.hello);
    case net::MsgType::Refuse:
      return net::encode(m.refuse);
    case net::MsgType::Choice:
      return net::encode(m.choice);
    case net::MsgType::HostChoice:
      return net::encode(m.hostChoice);
    case net::MsgType::Start:
      return net::encode(m.start);
    case net::MsgType::Inputs:
      return net::encode(m.inputs);
    case net::MsgType::Check:
      return net::encode(m.check);
    case net::MsgType::Retry:
      return net::encode(m.retry);
    case net::MsgType::Forfeit:
      return net::encode(m.forfeit);
    case net::MsgType::Leave:
      return net::encode(m.leave);
    case net::MsgType::Desync:
      return net::encode(m.desync);
    case net::MsgType::Meet:
      return net::encode(m.meet);
    case net::MsgType::Room:
      return net::encode(m.room);
    case net::MsgType::Redirect:
      return net::encode(m.redirect);
    case net::MsgType::Watch:
      return net::encode(m.watch);
    case net::MsgType::Record:
      return net::encode(m.record);
    case net::MsgType::Probe:
      return net::encode(m.probe);
    case net::MsgType::Delay:
      return net::encode(m.delay);
    case net::MsgType::Challenge:
      return net::encode(m.challenge);
    case net::MsgType::Identify:
      return net::encode(m.identify);
    case net::MsgType::Standing:
      return net::encode(m.standing);
    case net::MsgType::Ladder:
      return net::encode(m.ladder);
    case net::MsgType::Paired:
      return net::encode(m.paired);
    case net::MsgType::Site:
      return net::encode(m.site);
  }
  return {};
}

class TinyGame : public net::MatchGame {
 public:
  void saveState(std::uint32_t pass) override { kept_[pass % 16] = state_; }
  void loadState(std::uint32_t pass) override { state_ = kept_[pass % 16]; }
  void runPass(std::uint32_t, const net::PassBits bits[2], bool) override { state_ = state_ * 31 + bits[0] + bits[1]; }
  std::uint32_t checkValue() override { return state_; }
  void passConfirmed(std::uint32_t, const net::PassBits[2], std::uint32_t) override {}

 private:
  std::uint32_t kept_[16] = {};
  std::uint32_t state_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  net::Message m;
  if (net::decode(data, size, m)) {
    const std::vector<std::uint8_t> again = encodeAgain(m);
    net::Message back;
    if (!net::decode(again.data(), again.size(), back)) __builtin_trap();  // what the writer makes, the reader takes
    if (encodeAgain(back) != again) __builtin_trap();
  }
  // The same bytes reaching a session, as its first packet and after a few passes.
  net::SimWire wire(net::LinkProfile{}, net::LinkProfile{}, 1);
  TinyGame game;
  net::SessionConfig config;
  net::Session session(wire.b(), game, config);
  const std::vector<std::uint8_t> packet(data, data + size);
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 0 || frame == 3) wire.a().send(packet, frame == 3);
    session.poll(frame * 17);
    if (session.readyToRun(frame * 17))
      session.runFrame(frame * 17, static_cast<net::PassBits>(frame));
    else
      session.idleFrame(frame * 17);
    net::Message other;
    while (session.takeOther(other)) {
    }
  }
  return 0;
}
