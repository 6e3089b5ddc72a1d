/*
 * Turns libwebsockets' callbacks into calls on WebPeers and answers plain HTTP requests from the
 * server's own pages, the web folder or the replays. `open` creates the context and then the vhost
 * that listens; only after that can `watch` and `service` be used. Each `service` call waits, lets
 * the library run `event` through onEvent, then checks the peers' deadlines. Received pieces go
 * straight to WebPeers, while outgoing messages stay queued there until the library reports the
 * connection writable.
 */
#include "net/server/web_server.h"

#include <libwebsockets.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace server {

// lws_write puts the frame header into the LWS_PRE bytes in front of the payload. With less
// headroom than that it would write before the start of the queued buffer.
static_assert(kWebHeadroom >= LWS_PRE, "the web side's headroom must hold libwebsockets' own");

namespace {

// A steady clock, so that a change of the system's time cannot stretch or cut a deadline. The
// values only mean something relative to each other.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The numeric address of a socket address, IPv4 as such even when it came over IPv6.
bool describe(const sockaddr* address, socklen_t length, std::string& ip, int& port) {
  char host[NI_MAXHOST], service[NI_MAXSERV];
  // The numeric flags keep this from asking DNS, which could block the server's one thread.
  if (getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  ip = host;
  // The prefix is seven characters, and the dot shows that dotted IPv4 follows it. Connections are
  // counted by this text, so one host must be spelled one way.
  if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos) ip = ip.substr(7);
  port = std::atoi(service);
  return true;
}

bool peerOf(int fd, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return describe(reinterpret_cast<const sockaddr*>(&address), length, ip, port);
}

// The context's user pointer is the WebServer that `open` stored in `info.user`. Some callbacks
// already arrive while the context is being created, before `context_` is set, so `event` must not
// rely on that field.
int onEvent(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  auto* self = static_cast<WebServer*>(lws_context_user(lws_get_context(wsi)));
  return self ? self->event(wsi, reason, user, in, len) : 0;
}

// The library's own messages go to standard error, one line each, nothing unprintable.
void libraryLine(int level, const char* line) {
  std::string text = line ? line : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Compared as unsigned, since a signed char would make the bytes of UTF-8 text negative and turn
  // them into '?'. Line ends are stripped beforehand or they would be replaced as well.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(stderr, "kubelo-server: websockets (%d): %s\n", level, text.c_str());
}

// Every protocol's state per connection: the protocol version the page announced.
struct Session {
  // Written when the handshake is checked and read once the WebSocket is established; the library
  // allocates it with the connection.
  std::uint32_t protocol;
};

// A message is at most a packet; the library hands over at most this much at a time.
constexpr std::size_t kReceiveBuffer = 2048;

// The first entry takes plain HTTP, the second is the subprotocol browsers ask for, and the third
// is the name `watch` gives when it adopts the UDP socket. The entry with a null name ends the
// table.
const lws_protocols kProtocols[] = {
    {"http", onEvent, sizeof(Session), kReceiveBuffer, 0, nullptr, 0},
    {"kubelo", onEvent, sizeof(Session), kReceiveBuffer, 0, nullptr, 0},
    {"kubelo-udp", onEvent, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// A WebSocket that has heard nothing for this long is pinged, and let go if nothing comes.
const lws_retry_bo_t kIdlePolicy = {nullptr, 0, 0, 10, 25, 0};

constexpr char kHeaders[] =
    "x-content-type-options: nosniff\x0d\x0a"
    "cache-control: no-cache\x0d\x0a";

}  // namespace

// The library links this timer into its own list, so it starts zeroed and must keep its address
// while scheduled.
struct WebServer::Wake {
  lws_sorted_usec_list_t sul{};
};

WebServer::WebServer(const WebConfig& config, Log& log, PeerId& nextId)
    : config_(config), log_(log), peers_(config.limits, *this, log, nextId), wake_(std::make_unique<Wake>()) {}

WebServer::~WebServer() {
  if (context_) {
    // The timer lives in `wake_`, so it leaves the library's list before that memory goes.
    lws_sul_cancel(&wake_->sul);
    lws_context* context = context_;
    context_ = nullptr;
    // Destroying the context closes what is still open and so calls `event` again. That works
    // because `peers_` is a member and outlives the destructor's body.
    lws_context_destroy(context);
  }
}

std::unique_ptr<WebServer> WebServer::open(const WebConfig& config, Log& log, PeerId& nextId, std::string& error) {
  std::unique_ptr<WebServer> web(new WebServer(config, log, nextId));
  if (!config.webDir.empty()) {
    web->folder_ = std::make_unique<WebFolder>(config.webDir);
    if (web->folder_->empty()) {
      error = "the web folder " + config.webDir + " holds no files";
      return nullptr;
    }
  }
  lws_set_log_level(LLL_ERR, libraryLine);
  lws_context_creation_info info{};
  // The context itself listens on nothing; the vhost made below does. That keeps a library that
  // cannot start apart from a port or certificate that fails.
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.user = web.get();
  info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
  if (web->secure()) info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  if (!config.bind.empty()) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
  // Handshakes: the library's own limits are a backstop behind the peers' deadline. A peer
  // that breaks the WebSocket framing is let go after the library's close handshake, which
  // waits as long.
  info.timeout_secs = 3;
  info.timeout_secs_ah_idle = 5;
  info.max_http_header_pool = 256;
  info.max_http_header_data = 4096;
  // As many connections as the process may open (main.cpp raises that limit).
  rlimit files{};
  // A soft limit of 1024 gives 1024; a limit of 65536 or more, unlimited included, gives 65536, so
  // the cast never cuts a large value.
  info.fd_limit_per_thread =
      getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? static_cast<unsigned>(files.rlim_cur) : 65536u;
  web->context_ = lws_create_context(&info);
  if (!web->context_) {
    error = "the WebSocket library could not start";
    return nullptr;
  }
  lws_context_creation_info vinfo{};
  vinfo.port = config.port;
  vinfo.iface = config.bind.empty() ? nullptr : config.bind.c_str();
  vinfo.protocols = kProtocols;
  vinfo.vhost_name = "kubelo";
  vinfo.keepalive_timeout = 5;
  vinfo.retry_and_idle_policy = &kIdlePolicy;
  vinfo.options = info.options;
  // One connection per request stream: HTTP/1.1 only, also over TLS.
  vinfo.alpn = "http/1.1";
  if (web->secure()) {
    vinfo.ssl_cert_filepath = config.tlsCert.c_str();
    vinfo.ssl_private_key_filepath = config.tlsKey.c_str();
  }
  web->vhost_ = lws_create_vhost(web->context_, &vinfo);
  if (!web->vhost_) {
    error = web->secure() ? "cannot listen on TCP port " + std::to_string(config.port) +
                                " with that certificate and key: the port is in use, or they do not load"
                          : "cannot listen on TCP port " + std::to_string(config.port) + ": it is in use, or not ours";
    return nullptr;
  }
  return web;
}

bool WebServer::watch(int fd) {
  lws_sock_file_fd_type descriptor{};
  descriptor.filefd = fd;
  return lws_adopt_descriptor_vhost(vhost_, LWS_ADOPT_RAW_FILE_DESC, descriptor, "kubelo-udp", nullptr) != nullptr;
}

void WebServer::service(int waitMs) {
  // The wake-up bounds the library's wait; it does nothing itself (and one already due when
  // the library looks would not bound it: at least a millisecond).
  lws_sul_schedule(
      context_, 0, &wake_->sul, [](lws_sorted_usec_list_t*) {},
      static_cast<lws_usec_t>(std::max(waitMs, 1)) * LWS_US_PER_MS);
  lws_service(context_, 0);
  // Runs after every wait, whether or not anything happened, so a silent connection still meets
  // its deadline.
  peers_.tick(nowMs());
}

void WebServer::wantWrite(const void* connection) {
  lws_callback_on_writable(static_cast<lws*>(const_cast<void*>(connection)));
}

// The asynchronous kill closes the connection from a later pass of the library, not inside this
// call. WebPeers can therefore ask for it while handling an event of that same connection.
void WebServer::kill(const void* connection) {
  lws_set_timeout(static_cast<lws*>(const_cast<void*>(connection)), PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

bool WebServer::originAllowed(lws* wsi) const {
  if (config_.allowOrigins.empty()) return true;
  char origin[256] = "", host[256] = "";
  if (lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) <= 0) return true;  // not a browser: Origin guards pages only
  // An Origin that does not fit in the buffer fails the copy and is refused, not compared in part.
  if (lws_hdr_copy(wsi, origin, sizeof origin, WSI_TOKEN_ORIGIN) < 0) return false;
  for (const std::string& allowed : config_.allowOrigins)
    if (allowed == origin) return true;
  // The page this server serves itself.
  if (lws_hdr_copy(wsi, host, sizeof host, WSI_TOKEN_HOST) > 0) {
    // Host carries the port when it is not the default one, just as Origin does, so the two texts
    // match for a page served from here.
    const std::string self = std::string(secure() ? "https://" : "http://") + host;
    if (self == origin) return true;
  }
  return false;
}

// Returns -1 to end the connection and 0 to keep it. `requested` stops the deadline at the start,
// and `answered` starts it again for the next request once the response is done.
int WebServer::http(lws* wsi, const char* pathText) {
  const std::int64_t now = nowMs();
  const std::string path = pathText ? pathText : "";
  peers_.requested(wsi);
  const auto answer = [&](unsigned code, const char* why) {
    peers_.refused(wsi, why, path, false);
    if (lws_return_http_status(wsi, code, nullptr)) return -1;
    peers_.answered(wsi, now);
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  };
  if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0) return answer(HTTP_STATUS_METHOD_NOT_ALLOWED, "method");
  std::string file;
  const char* type = nullptr;
  std::string pageType, pageBody;
  // Asked before the folder, so these pages work without one and win over a file of the same path.
  if (config_.pages && config_.pages(path, folder_ != nullptr, pageType, pageBody)) {
    const int done = answerPage(wsi, pageType, pageBody);
    if (done == 0) peers_.answered(wsi, now);
    return done;
  }
  if (!folder_) return answer(HTTP_STATUS_NOT_FOUND, "no-web-folder");
  if (path.rfind(kReplayPrefix, 0) == 0) {
    // A replay of the server's, by a name of the server's making only.
    const std::string name = path.substr(kReplayPrefix.size());
    if (config_.replaysDir.empty() || !isServerReplayName(name))
      return answer(HTTP_STATUS_NOT_FOUND, "bad-replay-name");
    file = (std::filesystem::path(config_.replaysDir) / name).string();
    struct stat s {};
    // lstat does not follow a symbolic link, so a link gets the same 404 as a directory or a
    // missing file.
    if (lstat(file.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return answer(HTTP_STATUS_NOT_FOUND, "not-found");
    type = contentType(name);
  } else {
    WebMiss why = WebMiss::None;
    file = folder_->find(path, now, why);
    if (why == WebMiss::BadPath) return answer(HTTP_STATUS_NOT_FOUND, "bad-path");
    if (file.empty()) return answer(HTTP_STATUS_NOT_FOUND, "not-found");
    type = contentType(file);
  }
  // Negative means failure and positive means the file has already gone. Zero means it is still
  // being sent, and LWS_CALLBACK_HTTP_FILE_COMPLETION then does the `answered` step.
  const int n = lws_serve_http_file(wsi, file.c_str(), type, kHeaders, static_cast<int>(sizeof kHeaders - 1));
  if (n < 0) return -1;
  if (n > 0) {
    peers_.answered(wsi, now);
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }
  return 0;
}

int WebServer::answerPage(lws* wsi, const std::string& type, const std::string& body) {
  // Headers and body use the same space one after the other: the headers are written out first,
  // then the body is copied over them. Adding the body's size to the 1024 makes room for either.
  std::vector<unsigned char> buffer(LWS_PRE + 1024 + body.size());
  unsigned char* start = buffer.data() + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = buffer.data() + buffer.size();
  // The 8 and 7 are the lengths of "no-store" and "nosniff", and must change with those values.
  if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, type.c_str(), body.size(), &p, end) ||
      lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>("cache-control:"),
                                  reinterpret_cast<const unsigned char*>("no-store"), 8, &p, end) ||
      lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>("x-content-type-options:"),
                                  reinterpret_cast<const unsigned char*>("nosniff"), 7, &p, end) ||
      lws_finalize_write_http_header(wsi, start, &p, end))
    return -1;
  std::copy(body.begin(), body.end(), start);
  if (lws_write(wsi, start, body.size(), LWS_WRITE_HTTP_FINAL) < static_cast<int>(body.size())) return -1;
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

// For most reasons a result other than 0 refuses or closes the connection.
int WebServer::event(lws* wsi, int reason, void* user, void* in, std::size_t len) {
  switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION: {
      const auto* args = static_cast<const lws_filter_network_conn_args*>(user);
      std::string ip;
      int port = 0;
      if (!args || !describe(reinterpret_cast<const sockaddr*>(&args->cli_addr), args->clilen, ip, port)) return 1;
      // No handle exists yet, so only the address can be judged; `accepted_` carries it over to
      // LWS_CALLBACK_WSI_CREATE.
      if (!peers_.admit(ip, port)) return 1;
      // The connection's own handle comes next (before a TLS handshake, which may fail).
      accepted_ = {ip, port, true};
      return 0;
    }
    case LWS_CALLBACK_WSI_CREATE:
      // Handles are also created for sockets that were not accepted, such as the adopted UDP one;
      // without a pending address they are no connection of the peers'.
      if (accepted_.pending) {
        accepted_.pending = false;
        peers_.opened(wsi, accepted_.ip, accepted_.port, nowMs());
      }
      return 0;
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED: {
      // A known address means the creation event has already registered this handle, which must
      // not be opened twice.
      if (!peers_.from(wsi).empty()) return 0;
      std::string ip;
      int port = 0;
      if (!peerOf(lws_get_socket_fd(wsi), ip, port)) return -1;
      peers_.opened(wsi, ip, port, nowMs());
      return 0;
    }
    case LWS_CALLBACK_HTTP:
      return http(wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_FILE_COMPLETION:
      peers_.answered(wsi, nowMs());
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
      peers_.requested(wsi);
      char uri[64] = "";
      if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0 ||
          lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI) < 0 || std::strcmp(uri, "/ws") != 0) {
        peers_.refused(wsi, "bad-path", uri, true);
        return 1;
      }
      if (!originAllowed(wsi)) {
        char origin[128] = "";
        lws_hdr_copy(wsi, origin, sizeof origin, WSI_TOKEN_ORIGIN);
        peers_.refused(wsi, "origin", origin, true);
        return 1;
      }
      // The protocol version; a page that names none is refused by the match server with both.
      char arg[32] = "";
      const char* value = lws_get_urlarg_by_name(wsi, "protocol=", arg, sizeof arg);
      std::uint32_t protocol = 0;
      if (value) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(value, &end, 10);
        // The whole text must be a number below 1000000: "12" gives 12, while "12x", an empty
        // value and "1000000" leave 0.
        if (end != value && *end == '\0' && v < 1000000) protocol = static_cast<std::uint32_t>(v);
      }
      if (user) static_cast<Session*>(user)->protocol = protocol;
      return 0;
    }
    case LWS_CALLBACK_ESTABLISHED:
      peers_.established(wsi, user ? static_cast<Session*>(user)->protocol : 0, secure(), nowMs());
      return 0;
    case LWS_CALLBACK_RECEIVE: {
      // A frame larger than the receive buffer comes in several events: 5000 bytes may come as
      // 2048, 2048 and 904. Only the last has nothing remaining, so the final-frame mark is not
      // enough alone.
      const bool last = lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0;
      peers_.piece(wsi, static_cast<const std::uint8_t*>(in), len, lws_is_first_fragment(wsi) != 0, last,
                   lws_frame_is_binary(wsi) != 0, nowMs());
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      bool closeAfter = false;
      while (std::vector<std::uint8_t>* m = peers_.next(wsi, closeAfter)) {
        // The buffer includes the headroom, so one of 116 bytes sends 100. It belongs to the queue
        // and is popped only after the write.
        if (lws_write(wsi, m->data() + kWebHeadroom, m->size() - kWebHeadroom, LWS_WRITE_BINARY) < 0) return -1;
        peers_.pop(wsi);
        if (lws_send_pipe_choked(wsi)) {
          // Without asking again, the rest of the queue would have no event to send it.
          lws_callback_on_writable(wsi);
          return 0;
        }
      }
      // Reached only when the queue is empty, so the last messages go out before the close.
      if (closeAfter) {
        lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
      }
      return 0;
    }
    case LWS_CALLBACK_WSI_DESTROY:
      // The library may reuse the pointer for a new connection after this, so the key must be
      // forgotten here.
      peers_.closed(wsi, nowMs());
      return 0;
    case LWS_CALLBACK_RAW_RX_FILE:
      // The ENet socket has packets: the loop takes them once the library's wait is over.
      return 0;
    default:
      return lws_callback_http_dummy(wsi, static_cast<lws_callback_reasons>(reason), user, in, len);
  }
}

}  // namespace server
