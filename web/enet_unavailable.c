/* ENet for the browser build: a page cannot send or receive UDP, so every operation that would
 * open the network fails and the rest do nothing. The game's online menus ask networkAvailable()
 * before they get here; this only keeps a page from trying. */
#include <enet/enet.h>
#include <stddef.h>

int enet_initialize(void) { return -1; }
void enet_deinitialize(void) {}
int enet_address_set_host(ENetAddress* address, const char* hostName) {
  (void)address;
  (void)hostName;
  return -1;
}
ENetPacket* enet_packet_create(const void* data, size_t length, enet_uint32 flags) {
  (void)data;
  (void)length;
  (void)flags;
  return NULL;
}
void enet_packet_destroy(ENetPacket* packet) { (void)packet; }
ENetHost* enet_host_create(const ENetAddress* address, size_t peers, size_t channels, enet_uint32 in, enet_uint32 out) {
  (void)address;
  (void)peers;
  (void)channels;
  (void)in;
  (void)out;
  return NULL;
}
void enet_host_destroy(ENetHost* host) { (void)host; }
ENetPeer* enet_host_connect(ENetHost* host, const ENetAddress* address, size_t channels, enet_uint32 data) {
  (void)host;
  (void)address;
  (void)channels;
  (void)data;
  return NULL;
}
int enet_host_service(ENetHost* host, ENetEvent* event, enet_uint32 timeout) {
  (void)host;
  (void)event;
  (void)timeout;
  return -1;
}
void enet_host_flush(ENetHost* host) { (void)host; }
int enet_peer_send(ENetPeer* peer, enet_uint8 channel, ENetPacket* packet) {
  (void)peer;
  (void)channel;
  (void)packet;
  return -1;
}
void enet_peer_timeout(ENetPeer* peer, enet_uint32 limit, enet_uint32 minimum, enet_uint32 maximum) {
  (void)peer;
  (void)limit;
  (void)minimum;
  (void)maximum;
}
void enet_peer_reset(ENetPeer* peer) { (void)peer; }
void enet_peer_disconnect_now(ENetPeer* peer, enet_uint32 data) {
  (void)peer;
  (void)data;
}
void enet_peer_disconnect_later(ENetPeer* peer, enet_uint32 data) {
  (void)peer;
  (void)data;
}
void enet_peer_throttle_configure(ENetPeer* peer, enet_uint32 interval, enet_uint32 acceleration,
                                  enet_uint32 deceleration) {
  (void)peer;
  (void)interval;
  (void)acceleration;
  (void)deceleration;
}
