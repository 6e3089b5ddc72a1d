// A small client of the match server's TCP side for the tests, over libwebsockets' client API:
//
//   kubelo-web-client bridge URL
//       Carries one desktop game over a WebSocket: listens for an ENet connection on a free
//       loopback UDP port (prints "bridge: listening on PORT"), and when the game connects
//       (`--server 127.0.0.1:PORT`) opens URL (ws://HOST:PORT/ws or wss://...) with the
//       protocol version the game announced, then passes every message both ways, one
//       WebSocket message per packet; buttons go back to the game unsequenced as the server
//       sends them over UDP. Ends when either side ends.
//   kubelo-web-client get URL OUT
//       Fetches URL (http:// or https://) and prints "status N type T bytes B", the body in OUT.
//
// TLS certificates are not checked (the tests make their own); loopback addresses only.
#include <enet/enet.h>
#include <libwebsockets.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Url {
  bool secure = false, ok = false;
  std::string host, path;
  int port = 0;
};

Url parse(const std::string& text) {
  Url u;
  std::string rest;
  for (const char* scheme : {"ws://", "http://"})
    if (text.rfind(scheme, 0) == 0) rest = text.substr(std::strlen(scheme));
  for (const char* scheme : {"wss://", "https://"})
    if (text.rfind(scheme, 0) == 0) {
      rest = text.substr(std::strlen(scheme));
      u.secure = true;
    }
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  u.path = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string::npos) return u;
  u.host = authority.substr(0, colon);
  // Text that is not a number gives 0, which the check below refuses.
  u.port = std::atoi(authority.c_str() + colon + 1);
  // Certificates go unchecked in connect, so no host but loopback is accepted.
  u.ok = (u.host == "127.0.0.1" || u.host == "localhost") && u.port > 0;
  return u;
}

// Shared by the ENet loop and the libwebsockets callback. Both run on the one thread, the callback
// from inside lws_service, so nothing is locked.
struct State {
  // bridge
  ENetHost* host = nullptr;
  ENetPeer* game = nullptr;
  lws* socket = nullptr;
  bool socketUp = false, socketGone = false;
  std::deque<std::vector<std::uint8_t>> toServer;  // each with LWS_PRE bytes before it
  // Collects the pieces of one incoming WebSocket message until it is whole.
  std::vector<std::uint8_t> message;
  // get
  int status = 0;
  std::string type;
  std::string body;
  bool done = false;
};

State g;
// Set by the SIGTERM handler, hence the type, and by bridge when the game leaves. get does not
// look at it and ends by its own time limit.
volatile sig_atomic_t g_stop = 0;

// Handles the events of both modes. A return other than 0 tells libwebsockets to close the
// connection.
int onEvent(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
      g.socketUp = true;
      std::printf("bridge: connected\n");
      std::fflush(stdout);
      // Packets that came before the connection was up were queued without asking for a write, so
      // the request is made here.
      if (!g.toServer.empty()) lws_callback_on_writable(wsi);
      return 0;
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      const auto* data = static_cast<const std::uint8_t*>(in);
      if (lws_is_first_fragment(wsi)) g.message.clear();
      g.message.insert(g.message.end(), data, data + len);
      // A message can arrive in several frames, and a frame in several reads. Both must be
      // complete before it becomes one ENet packet.
      if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0) return 0;
      if (g.game) {
        const bool inputs = !g.message.empty() && g.message[0] == static_cast<std::uint8_t>(net::MsgType::Inputs);
        ENetPacket* p = enet_packet_create(g.message.data(), g.message.size(),
                                           inputs ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE);
        // ENet owns the packet once the send succeeds; after a failure it is still ours to free.
        if (enet_peer_send(g.game, inputs ? 1 : 0, p) != 0) enet_packet_destroy(p);
      }
      return 0;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE:
      // Writes until the pipe is full, then asks to be called again for the rest, since
      // libwebsockets wants writes made from this callback.
      while (!g.toServer.empty()) {
        std::vector<std::uint8_t>& m = g.toServer.front();
        // The LWS_PRE bytes ahead of the data are room for the frame header, so they are not
        // counted in the length.
        if (lws_write(wsi, m.data() + LWS_PRE, m.size() - LWS_PRE, LWS_WRITE_BINARY) < 0) return -1;
        g.toServer.pop_front();
        if (lws_send_pipe_choked(wsi)) break;
      }
      if (!g.toServer.empty()) lws_callback_on_writable(wsi);
      return 0;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      std::printf("bridge: connection error: %s\n", in ? static_cast<const char*>(in) : "?");
      std::fflush(stdout);
      // Sets the end flags of both modes: bridge watches socketGone, get watches done. The socket
      // pointer is dropped because libwebsockets frees it.
      g.socketGone = true;
      g.done = true;
      g.socket = nullptr;
      return 0;
    case LWS_CALLBACK_CLIENT_CLOSED:
      std::printf("bridge: closed\n");
      std::fflush(stdout);
      g.socketGone = true;
      g.socket = nullptr;
      return 0;
    case LWS_CALLBACK_ESTABLISHED_CLIENT_HTTP: {
      g.status = static_cast<int>(lws_http_client_http_response(wsi));
      char type[128] = "";
      // The type stays empty when the header is absent or does not fit the buffer, and is then
      // printed as "-".
      if (lws_hdr_copy(wsi, type, sizeof type, WSI_TOKEN_HTTP_CONTENT_TYPE) > 0) g.type = type;
      return 0;
    }
    case LWS_CALLBACK_RECEIVE_CLIENT_HTTP_READ:
      g.body.append(static_cast<const char*>(in), len);
      return 0;
    // Only announces that data is waiting. lws_http_client_read fetches it and calls back with the
    // READ event above, which is the one place the body grows.
    case LWS_CALLBACK_RECEIVE_CLIENT_HTTP: {
      char buffer[4096 + LWS_PRE];
      char* p = buffer + LWS_PRE;
      int n = sizeof buffer - LWS_PRE;
      if (lws_http_client_read(wsi, &p, &n) < 0) return -1;
      return 0;
    }
    case LWS_CALLBACK_COMPLETED_CLIENT_HTTP:
    case LWS_CALLBACK_CLOSED_CLIENT_HTTP:
      g.done = true;
      return 0;
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

// The entry with null names ends the list.
const lws_protocols kProtocols[] = {
    {"kubelo", onEvent, 0, 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

lws_context* makeContext() {
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  return lws_create_context(&info);
}

// Starts a connection and returns before it is up; the outcome arrives in onEvent. The struct only
// borrows its strings, so u and path must live through the call.
lws* connect(lws_context* context, const Url& u, const std::string& path, bool websocket) {
  lws_client_connect_info c{};
  c.context = context;
  c.address = u.host.c_str();
  c.port = u.port;
  c.path = path.c_str();
  c.host = c.address;
  if (u.secure)
    c.ssl_connection = LCCSCF_USE_SSL | LCCSCF_ALLOW_SELFSIGNED | LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK |
                       LCCSCF_ALLOW_EXPIRED | LCCSCF_ALLOW_INSECURE;
  if (websocket) {
    c.protocol = "kubelo";
  } else {
    // Setting a method makes this a plain HTTP request instead of a WebSocket upgrade.
    c.method = "GET";
    c.alpn = "http/1.1";
  }
  // Ties both kinds of connection to onEvent; a plain GET negotiates no protocol that could select
  // it.
  c.local_protocol_name = "kubelo";
  return lws_client_connect_via_info(&c);
}

// Bounds how long the next lws_service call may sleep: the timer's callback does nothing, but its
// falling due makes the call return. The timer is static because libwebsockets keeps it linked
// after this function ends.
void wake(lws_context* context, int ms) {
  static lws_sorted_usec_list_t sul;
  lws_sul_schedule(
      context, 0, &sul, [](lws_sorted_usec_list_t*) {}, static_cast<lws_usec_t>(ms) * LWS_US_PER_MS);
}

// Returns 2 if the request could not be started, 1 if it was not over within 10 seconds, and 0
// once it ended. An ending is not a success: a refused connection leaves status 0 in the printed
// line.
int get(const Url& u, const char* out) {
  lws_context* context = makeContext();
  if (!context || !connect(context, u, u.path, false)) return 2;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!g.done && Clock::now() < until) {
    wake(context, 20);
    lws_service(context, 0);
  }
  lws_context_destroy(context);
  std::printf("status %d type %s bytes %zu\n", g.status, g.type.empty() ? "-" : g.type.c_str(), g.body.size());
  if (std::FILE* f = std::fopen(out, "wb")) {
    std::fwrite(g.body.data(), 1, g.body.size(), f);
    std::fclose(f);
  }
  return g.done ? 0 : 1;
}

int bridge(const Url& u) {
  if (enet_initialize() != 0) return 2;
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  // Port 0 lets the system choose a free one, which is read back from the host below.
  address.port = 0;
  g.host = enet_host_create(&address, 1, 2, 0, 0);
  if (!g.host) return 2;
  std::printf("bridge: listening on %u\n", g.host->address.port);
  // Output to a pipe is held in a buffer, so without the flush a waiting test would not see the
  // port.
  std::fflush(stdout);
  lws_context* context = makeContext();
  if (!context) return 2;
  bool started = false;
  while (!g_stop) {
    ENetEvent e;
    while (enet_host_service(g.host, &e, 0) > 0) {
      if (e.type == ENET_EVENT_TYPE_CONNECT && !g.game) {
        g.game = e.peer;
        // A deceleration of 0 keeps ENet from lowering its throttle when the round trip grows,
        // which would make it drop unsequenced packets, the buttons.
        enet_peer_throttle_configure(e.peer, 5000, 2, 0);
        // The game's connect data is its protocol version: with 7, "/ws" becomes "/ws?protocol=7"
        // and "/ws?a=1" becomes "/ws?a=1&protocol=7".
        const std::string path =
            u.path + (u.path.find('?') == std::string::npos ? "?" : "&") + "protocol=" + std::to_string(e.data);
        g.socket = connect(context, u, path, true);
        started = true;
        if (!g.socket) g.socketGone = true;
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        std::vector<std::uint8_t> m(LWS_PRE + e.packet->dataLength);
        std::memcpy(m.data() + LWS_PRE, e.packet->data, e.packet->dataLength);
        g.toServer.push_back(std::move(m));
        // Before the socket is up the packet just waits in the queue; the established event starts
        // the sending.
        if (g.socket && g.socketUp) lws_callback_on_writable(g.socket);
        enet_packet_destroy(e.packet);
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == g.game) {
        std::printf("bridge: the game left\n");
        g.game = nullptr;
        g_stop = 1;
      }
    }
    enet_host_flush(g.host);
    if (started && g.socketGone) {
      // The server ended the WebSocket: the game hears its connection end.
      if (g.game) enet_peer_disconnect_later(g.game, 0);
      // The disconnect goes out only after the packets already queued, so ENet is served for two
      // more seconds. What the game still sends is freed unread.
      const auto until = Clock::now() + std::chrono::seconds(2);
      while (Clock::now() < until && enet_host_service(g.host, &e, 10) >= 0)
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      break;
    }
    // Without the 1 ms timer lws_service could sleep while ENet packets wait, as it does not watch
    // that socket.
    wake(context, 1);
    lws_service(context, 0);
  }
  lws_context_destroy(context);
  enet_host_destroy(g.host);
  enet_deinitialize();
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed connection then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, [](int) { g_stop = 1; });
  const std::string mode = argc > 1 ? argv[1] : "";
  const Url u = parse(argc > 2 ? argv[2] : "");
  if (!u.ok) {
    std::fprintf(stderr, "usage: kubelo-web-client bridge URL | get URL OUT (loopback URLs only)\n");
    return 2;
  }
  if (mode == "bridge" && argc == 3) return bridge(u);
  if (mode == "get" && argc == 4) return get(u, argv[3]);
  std::fprintf(stderr, "usage: kubelo-web-client bridge URL | get URL OUT\n");
  return 2;
}
