#pragma once
// The match server's TCP side, through libwebsockets: WebSocket peers (browsers) beside the
// ENet ones on the UDP port of the same number, and, with a web folder, the browser build's
// files and the server's replays over HTTP. With a certificate and key, HTTPS and secure
// WebSockets instead. It also waits for the ENet socket, so that the server's one thread sleeps
// in one place until either side has something (or a few ms have passed).
//
// The WebSocket endpoint is /ws, with the protocol version as ENet's connect data carries it in
// the query (/ws?protocol=N, N the protocol version) and "kubelo" as its subprotocol.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/server/web_files.h"
#include "net/server/web_peers.h"

struct lws;
struct lws_context;
struct lws_vhost;

namespace server {

struct WebConfig {
  std::string bind;  // an IPv4 address to listen on, or "" for every address
  int port = 0;
  std::string webDir;      // the browser build's files ("" serves none)
  std::string replaysDir;  // the server's replays, served under kReplayPrefix with a web folder
  std::string tlsCert, tlsKey;
  std::vector<std::string> allowOrigins;  // pages of other origins that may connect ("": any)
  WebLimits limits;
  // Pages the server makes itself (the ladder): true with the content type and body for a
  // path it answers, whether or not there is a web folder (`withFolder` tells which).
  std::function<bool(const std::string& path, bool withFolder, std::string& type, std::string& body)> pages;
};

class WebServer final : public WebCarrier {
 public:
  // Listens on TCP `config.port`; nullptr with a reason when it cannot (in use, a certificate
  // that does not load).
  static std::unique_ptr<WebServer> open(const WebConfig& config, Log& log, PeerId& nextId, std::string& error);
  ~WebServer() override;

  WebPeers& peers() { return peers_; }
  bool secure() const { return !config_.tlsCert.empty(); }
  std::size_t webFiles() const { return folder_ ? folder_->size() : 0; }
  // Wakes the loop when `fd` (the ENet socket) can be read.
  bool watch(int fd);
  // Waits until a connection or the watched socket has something or `waitMs` has passed, and
  // serves the connections.
  void service(int waitMs);

  void wantWrite(const void* connection) override;
  void kill(const void* connection) override;

  // libwebsockets' events (one function for every protocol of the server).
  int event(lws* wsi, int reason, void* user, void* in, std::size_t len);

 private:
  WebServer(const WebConfig& config, Log& log, PeerId& nextId);
  int http(lws* wsi, const char* path);
  // A page of the server's own, written at once (it is small).
  int answerPage(lws* wsi, const std::string& type, const std::string& body);
  bool originAllowed(lws* wsi) const;

  WebConfig config_;
  Log& log_;
  WebPeers peers_;
  std::unique_ptr<WebFolder> folder_;
  lws_context* context_ = nullptr;
  lws_vhost* vhost_ = nullptr;
  struct Wake;
  std::unique_ptr<Wake> wake_;
  // The connection just accepted, until the library hands over its handle.
  struct Accepted {
    std::string ip;
    int port = 0;
    bool pending = false;
  } accepted_;
};

}  // namespace server
