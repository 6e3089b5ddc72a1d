// The page's link to a match server over the browser's WebSocket (browser build only).
#include "net/web_socket_transport.h"

#include <emscripten.h>
#include <emscripten/websocket.h>

#include <cstring>
#include <deque>

#include "net/protocol.h"

// NOLINTBEGIN: the page's side, written in JavaScript.
EM_JS(int, pageSecure, (), { return typeof location == 'object' && location.protocol == 'https:' ? 1 : 0; });
// NOLINTEND

namespace net {

namespace {

// Buttons are not queued behind this much unsent data: the next pass's packet repeats them.
constexpr unsigned long long kBackedUp = 8 * 1024;

}  // namespace

bool pageIsSecure() { return pageSecure() != 0; }

struct WebSocketTransport::State {
  EMSCRIPTEN_WEBSOCKET_T socket = 0;
  bool up = false;
  bool ended = false;  // closed, failed or let go: one Disconnected only
  double openedAt = 0.0;
  std::uint32_t roundTrip = 0;
  std::deque<LinkEvent> events;
  LinkCounters count;

  void end() {
    if (ended) return;
    ended = true;
    up = false;
    events.push_back({LinkEvent::Disconnected, {}});
  }
};

namespace {

// The browser calls these between the game's frames (while it waits); they only queue events,
// which service() and poll() hand on.
EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
  auto& s = *static_cast<WebSocketTransport::State*>(user);
  if (s.ended) return EM_TRUE;
  s.up = true;
  s.roundTrip = static_cast<std::uint32_t>((emscripten_get_now() - s.openedAt) / 2.0);
  s.events.push_back({LinkEvent::Connected, {}});
  return EM_TRUE;
}

EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* event, void* user) {
  auto& s = *static_cast<WebSocketTransport::State*>(user);
  if (!s.up || s.ended) return EM_TRUE;
  // The server sends binary messages of one packet each; anything else is no packet of ours.
  if (event->isText || !event->data || event->numBytes == 0 || event->numBytes > kMaxPacket) return EM_TRUE;
  s.count.bytesReceived += event->numBytes;
  ++s.count.packetsReceived;
  s.events.push_back({LinkEvent::Received, std::vector<std::uint8_t>(event->data, event->data + event->numBytes)});
  return EM_TRUE;
}

EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent*, void* user) {
  static_cast<WebSocketTransport::State*>(user)->end();
  return EM_TRUE;
}

EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* user) {
  static_cast<WebSocketTransport::State*>(user)->end();
  return EM_TRUE;
}

}  // namespace

WebSocketTransport::WebSocketTransport(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebSocketTransport::~WebSocketTransport() {
  if (state_->socket <= 0) return;
  emscripten_websocket_close(state_->socket, 1000, "");
  // Deleting the socket unhooks the callbacks before the state they point to goes.
  emscripten_websocket_delete(state_->socket);
}

std::unique_ptr<WebSocketTransport> WebSocketTransport::open(const std::string& host, std::uint16_t port,
                                                             LinkError& error) {
  if (!emscripten_websocket_is_supported()) {
    error = {LinkError::Library, {}};
    return nullptr;
  }
  // Only what an address may hold goes into the URL.
  bool fits = !host.empty() && host.size() <= kMaxAddress;
  for (const char c : host)
    fits = fits && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':');
  if (!fits) {
    error = {LinkError::UnknownHost, host};
    return nullptr;
  }
  const std::string where = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::string url = std::string(pageIsSecure() ? "wss://" : "ws://") + where + ":" + std::to_string(port) +
                          "/ws?protocol=" + std::to_string(kProtocolVersion);
  auto state = std::make_unique<State>();
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = url.c_str();
  attributes.protocols = "kubelo";
  attributes.createOnMainThread = EM_TRUE;
  state->openedAt = emscripten_get_now();
  state->socket = emscripten_websocket_new(&attributes);
  if (state->socket <= 0) {
    error = {LinkError::Library, {}};
    return nullptr;
  }
  State* user = state.get();
  emscripten_websocket_set_onopen_callback(state->socket, user, onOpen);
  emscripten_websocket_set_onmessage_callback(state->socket, user, onMessage);
  emscripten_websocket_set_onclose_callback(state->socket, user, onClose);
  emscripten_websocket_set_onerror_callback(state->socket, user, onError);
  return std::unique_ptr<WebSocketTransport>(new WebSocketTransport(std::move(state)));
}

void WebSocketTransport::send(const std::vector<std::uint8_t>& packet, bool reliable) {
  State& s = *state_;
  if (!s.up || s.ended || packet.empty() || packet.size() > kMaxPacket) return;
  if (!reliable) {
    unsigned long long queued = 0;
    if (emscripten_websocket_get_buffered_amount(s.socket, &queued) == EMSCRIPTEN_RESULT_SUCCESS && queued > kBackedUp)
      return;
  }
  // The API takes a pointer to mutable bytes but only copies them.
  std::vector<std::uint8_t> bytes = packet;
  if (emscripten_websocket_send_binary(s.socket, bytes.data(), static_cast<std::uint32_t>(bytes.size())) !=
      EMSCRIPTEN_RESULT_SUCCESS)
    return;
  s.count.bytesSent += packet.size();
  ++s.count.packetsSent;
}

// The browser moves the socket on its own between frames; nothing to do here.
void WebSocketTransport::service(std::int64_t) {}

bool WebSocketTransport::poll(LinkEvent& event) {
  if (state_->events.empty()) return false;
  event = std::move(state_->events.front());
  state_->events.pop_front();
  return true;
}

bool WebSocketTransport::connected() const { return state_->up && !state_->ended; }

void WebSocketTransport::disconnect() {
  State& s = *state_;
  // What was sent before still leaves: the browser sends the closing frame after it.
  if (s.socket > 0 && !s.ended) emscripten_websocket_close(s.socket, 1000, "");
  s.up = false;
  s.ended = true;
}

const LinkCounters& WebSocketTransport::counters() const { return state_->count; }

std::uint32_t WebSocketTransport::roundTripMs() const { return state_->roundTrip; }

}  // namespace net
