#pragma once
// The HTTP server of the station: the web library's server with bounds of
// our own around it. At most kConnectionCap connections are open at once
// (each served by one thread of a pool of that size); one past that is
// answered 503 at once and closed, never queued. Every request's head is
// read and judged here first (request_head.h): it must come whole within
// kHeadWaitMs and kMaxHeadBytes. Reads and writes wait kIoWaitMs at most,
// an idle connection kIdleWaitMs: slow and idle clients are dropped. The
// answers come from the routes; an event stream's connection carries what
// the hub gives its reader. Every answer has the page's security headers.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "cli/serve/event_hub.h"
#include "cli/serve/routes.h"

namespace kqcli::serve {

inline constexpr size_t kConnectionCap = 64;
inline constexpr int kHeadWaitMs = 3000;
inline constexpr int kIdleWaitMs = 3000;
inline constexpr int kIoWaitMs = 5000;
// An event stream with nothing to say says so this often (a comment line),
// which finds a reader that went away.
inline constexpr int kEventIdleMs = 10000;

// The headers of every answer: no script, style, picture or connection but
// the server's own, no framing, no guessing of types, nothing kept.
inline constexpr const char* kSecurityHeaders[][2] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

class WebServer {
 public:
  WebServer(const Routes& routes, EventHub& hub);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on host:port (0: any free port) and serves on a thread of its
  // own; false with a reason.
  bool Start(const std::string& host, uint16_t port, std::string& error);
  uint16_t Port() const { return port_; }
  // Ends serving: the event streams end, the threads are joined.
  void Stop();

 private:
  class Server;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
};

}  // namespace kqcli::serve
