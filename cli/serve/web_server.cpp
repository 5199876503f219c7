// The only file that includes the web library: its server, given our
// connections (connection.h), our pool (connection_pool.h) and our routes.
#include "cli/serve/web_server.h"

// Connections that may wait for their accept: a burst past the cap is
// accepted and refused at once rather than left to the system's retries.
// Where the library is built in (Windows) this sets it; elsewhere the
// socket is widened after the bind.
#define CPPHTTPLIB_LISTEN_BACKLOG 256
#include <httplib.h>

#include "cli/plan/http_address.h"
#include "cli/serve/connection.h"
#include "cli/serve/connection_pool.h"
#include "cli/serve/stream_writer.h"
#include "platform/thread_priority.h"

namespace kqcli::serve {
namespace {

constexpr int kListenBacklog = CPPHTTPLIB_LISTEN_BACKLOG;

// What the system may hold for sending on one connection: an event stream
// whose reader stops reading fills it soon and is dropped after its write
// waited kIoWaitMs.
constexpr int kSendBufferBytes = 64 * 1024;

// Requests one connection may carry before it is closed.
constexpr size_t kRequestsPerConnection = 100;

// Set on the accepting thread while it refuses a connection the pool had
// no room for.
thread_local bool tRefusing = false;

std::string SecurityHeaderLines() {
  std::string lines;
  for (const auto& header : kSecurityHeaders) lines += std::string(header[0]) + ": " + header[1] + "\r\n";
  return lines;
}

// The library's stream over one of our connections.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& connection) : connection_(connection) {}
  bool is_readable() const override { return connection_.Readable(); }
  bool is_writable() const override { return connection_.Writable(); }
  ssize_t read(char* ptr, size_t size) override { return connection_.Read(ptr, size); }
  ssize_t write(const char* ptr, size_t size) override { return connection_.Write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::SocketAddress(connection_.Socket(), true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::SocketAddress(connection_.Socket(), false, ip, port);
  }
  socket_t socket() const override { return static_cast<socket_t>(connection_.Socket()); }

 private:
  Connection& connection_;
};

// The library's task queue on our pool: a connection past the cap is
// served at once on the accepting thread, which refuses it.
class PoolQueue : public httplib::TaskQueue {
 public:
  PoolQueue() : pool_(kConnectionCap) {}
  void enqueue(std::function<void()> serve) override {
    if (pool_.Take(serve)) return;
    tRefusing = true;
    serve();
    tRefusing = false;
  }
  void shutdown() override { pool_.Shutdown(); }

 private:
  ConnectionPool pool_;
};

// The connection a thread of the pool serves (an event stream hands it to
// the writer).
thread_local platform::SocketHandle tServing = 0;

// An event stream's body: the reconnect delay, then the writer carries the
// events on the connection until the stream ends; this thread sleeps
// meanwhile.
httplib::ContentProviderWithoutLength EventStream(StreamWriter& writer, std::shared_ptr<EventHub::Reader> reader) {
  return [&writer, reader, first = true](size_t, httplib::DataSink& sink) mutable {
    if (first) {
      first = false;
      const std::string text = "retry: 1000\n\n";
      return sink.write(text.data(), text.size());
    }
    writer.Carry(tServing, std::move(reader));
    return false;
  };
}

}  // namespace

class WebServer::Server : public httplib::Server {
 public:
  // The event streams end, so the threads that serve them do.
  void EndStreams() { writer_.Stop(); }
  void WidenBacklog() { platform::WidenBacklog(static_cast<platform::SocketHandle>(svr_sock_.load()), kListenBacklog); }

  Server(const Routes& routes, EventHub& hub)
      : routes_(routes), hub_(hub), securityLines_(SecurityHeaderLines()), writer_(hub, kIoWaitMs, kEventIdleMs) {
    set_keep_alive_timeout(kIdleWaitMs / 1000);
    set_keep_alive_max_count(kRequestsPerConnection);
    set_read_timeout(kIoWaitMs / 1000);
    set_write_timeout(kIoWaitMs / 1000);
    set_payload_max_length(0);
    set_socket_options([](socket_t socket) { platform::SetListenOptions(static_cast<platform::SocketHandle>(socket)); });
    httplib::Headers headers;
    for (const auto& header : kSecurityHeaders) headers.emplace(header[0], header[1]);
    set_default_headers(headers);
    new_task_queue = [] { return new PoolQueue(); };
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      Answer(request, response);
      return HandlerResponse::Handled;
    });
  }

 private:
  bool process_and_close_socket(socket_t socket) override {
    const auto handle = static_cast<platform::SocketHandle>(socket);
    if (tRefusing) {
      // At once, on the accepting thread: one send that does not wait, and the close.
      const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
                                 "Connection: close\r\n" + securityLines_ + "\r\n";
      platform::SendSome(handle, answer.data(), answer.size());
      platform::CloseSocket(handle);
      return true;
    }
    platform::BoundSendBuffer(handle, kSendBufferBytes);
    tServing = handle;
    Connection connection(handle, kIoWaitMs);
    for (size_t served = 0; served < kRequestsPerConnection && is_running(); ++served) {
      const HeadCheck check = connection.ReadHead(kIdleWaitMs, kHeadWaitMs);
      if (check.verdict == HeadVerdict::NeedMore) break;
      if (check.verdict == HeadVerdict::Refuse) {
        connection.Refuse(check.status, (check.status == 405 ? "Allow: GET, HEAD\r\n" : "") + securityLines_);
        break;
      }
      ConnectionStream stream(connection);
      bool closed = false;
      if (!process_request(stream, served + 1 == kRequestsPerConnection, closed, nullptr) || closed) break;
    }
    platform::CloseSocket(handle);
    return true;
  }

  void Answer(const httplib::Request& request, httplib::Response& response) {
    const size_t query = request.target.find('?');
    const Asked asked{request.path, query == std::string::npos ? "" : request.target.substr(query + 1),
                      request.get_header_value("Authorization")};
    Reply reply = routes_.Handle(asked);
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.events && reply.status == 200) {
      std::shared_ptr<EventHub::Reader> reader = hub_.Join();
      if (reader == nullptr) {
        response.status = 503;
        return;
      }
      response.status = 200;
      response.set_chunked_content_provider("text/event-stream", EventStream(writer_, std::move(reader)));
      return;
    }
    response.status = reply.status;
    response.set_content(reply.body, reply.type);
  }

  const Routes& routes_;
  EventHub& hub_;
  const std::string securityLines_;
  StreamWriter writer_;
};

WebServer::WebServer(const Routes& routes, EventHub& hub) : server_(std::make_unique<Server>(routes, hub)) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(const std::string& host, uint16_t port, std::string& error) {
  const int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    error = "cannot serve on " + Authority(host, port) +
            ": the port is taken, or the address is not one of this machine's";
    return false;
  }
  port_ = static_cast<uint16_t>(bound);
  server_->WidenBacklog();
  thread_ = std::thread([this] {
    platform::LowerThisThreadsPriority();
    server_->listen_after_bind();
  });
  return true;
}

void WebServer::Stop() {
  if (!thread_.joinable()) return;
  server_->EndStreams();
  server_->stop();
  thread_.join();
}

}  // namespace kqcli::serve
