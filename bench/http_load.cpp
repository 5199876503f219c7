/*
 * Puts HTTP load on a server on the loopback address and counts how it answers. Start opens the
 * event streams and idle connections on the caller's thread, then starts one thread that takes
 * over the sockets in an epoll loop. There Due opens whatever the schedule asks for, Ready sends
 * requests and drains answers, and Finish sorts each closed connection into the figures. Nothing
 * but the stop flag is atomic, so Stop joins the thread before it touches the figures.
 */
#include "bench/http_load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unordered_map>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kAnswerWait = std::chrono::seconds(10);
constexpr auto kIdleAgain = std::chrono::seconds(1);
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// Due adds the plan's idle connections to this, since they sit in the same map: with 100 idle
// ones, requests are skipped from 356 entries on.
constexpr size_t kMostWaiting = 256;
// The never-reading client's own buffer: the server's fills soon after.
constexpr int kNeverReaderBuffer = 4096;
constexpr int kNeverReaderEndMs = 2000;

// The page, its files, the API, the metrics, and requests the server
// refuses (an unknown path, a way out of the page's folder, a method it
// does not take).
constexpr const char* kRoutes[] = {
    "GET / HTTP/1.1",        "GET /page.js HTTP/1.1",          "GET /api/v1/units HTTP/1.1",
    "GET /healthz HTTP/1.1", "GET /api/v1/runs?limit=50 HTTP/1.1", "GET /metrics HTTP/1.1",
    "GET /api/v1/records?limit=50 HTTP/1.1", "GET /nothing-here HTTP/1.1", "GET /../etc/passwd HTTP/1.1",
    "POST /api/v1/units HTTP/1.1",
};

std::string Request(const char* line) {
  return std::string(line) + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Rounded up, so that the loop does not wake just before the time and spin: 0.3 ms left gives 1, a
// past time 0. The cap of 100 bounds how long a stop goes unnoticed, as nothing interrupts the
// wait.
int MillisUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

}  // namespace

class HttpLoad::Loop {
 public:
  // Also cleans up after a Start that failed halfway, when there is no thread to join. A running
  // one must end before its sockets are closed.
  ~Loop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    Close();
  }
  bool Start(const LoadPlan& plan, std::string& error);
  LoadFigures Stop();

 private:
  enum class Kind { Request, Scrape, Idle };
  struct Connection {
    Kind kind;
    Clock::time_point started;
    std::string request;  // "" once sent (and for an idle one)
    std::string head;     // the first bytes of the answer
  };

  void Run();
  void Due(Clock::time_point now);
  void Open(Kind kind, const std::string& request);
  void Ready(int fd, uint32_t events);
  void Finish(int fd);
  void Sweep(Clock::time_point now);
  // An idle kind would land in the requests, so callers branch on Idle first.
  Answers& AnswersOf(Kind kind) { return kind == Kind::Scrape ? figures_.scrapes : figures_.requests; }
  void Close();

  LoadPlan plan_;
  int epoll_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Ended readers stay here: readerOf_ holds indices into this vector, and Stop still collects
  // their events.
  std::vector<std::unique_ptr<kqtest::EventStreamClient>> readers_;
  std::unordered_map<int, size_t> readerOf_;  // by socket
  kqtest::EventStreamClient neverReader_;
  std::unordered_map<int, Connection> connections_;
  std::vector<Clock::time_point> idleAgain_;
  Clock::time_point nextRequest_, nextScrape_, nextSweep_;
  size_t route_ = 0;
  LoadFigures figures_;
};

// Call it once, as assigning to a thread_ that is still joinable ends the program. On false, the
// destructor closes what was already opened.
bool HttpLoad::Loop::Start(const LoadPlan& plan, std::string& error) {
  plan_ = plan;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    error = "epoll_create1 failed";
    return false;
  }
  for (size_t n = 0; n < plan.readers; ++n) {
    readers_.push_back(std::make_unique<kqtest::EventStreamClient>());
    if (!readers_.back()->Open(plan.port, "", error)) return false;
    const int fd = readers_.back()->Connection().Socket();
    readerOf_[fd] = n;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
  // Before the idle ones, which may leave the server no room for it.
  if (plan.neverReader) {
    if (!neverReader_.Open(plan.port, "", error)) return false;
    neverReader_.Connection().SetReceiveBuffer(kNeverReaderBuffer);
  }
  for (size_t n = 0; n < plan.idle; ++n) Open(Kind::Idle, "");
  // All due at once, so the loop's first pass sends a request and a scrape if the plan has them.
  nextRequest_ = nextScrape_ = nextSweep_ = Clock::now();
  thread_ = std::thread([this] { Run(); });
  return true;
}

void HttpLoad::Loop::Run() {
  epoll_event events[256];
  while (!stop_.load()) {
    Due(Clock::now());
    Clock::time_point wake = nextSweep_;
    if (plan_.requestsPerSecond > 0) wake = std::min(wake, nextRequest_);
    if (plan_.scrapeSeconds > 0) wake = std::min(wake, nextScrape_);
    for (const Clock::time_point& again : idleAgain_) wake = std::min(wake, again);
    const int count = epoll_wait(epoll_, events, 256, MillisUntil(wake));
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      const auto reader = readerOf_.find(fd);
      if (reader == readerOf_.end()) {
        Ready(fd, events[i].events);
        continue;
      }
      kqtest::EventStreamClient& client = *readers_[reader->second];
      client.Pump(0);
      if (client.Ended()) {
        // The wait is level-triggered: an ended stream stays readable and would wake the loop
        // every time.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        readerOf_.erase(reader);
        ++figures_.readersEnded;
      }
    }
  }
}

// What is due now: requests at their rate (caught up when late), a scrape,
// idle connections opened again, the sweep of answers that never came.
void HttpLoad::Loop::Due(Clock::time_point now) {
  if (plan_.requestsPerSecond > 0) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / plan_.requestsPerSecond));
    // At 200 requests a second the period is 5 ms; a pass 23 ms late opens five (at 0, 5, 10, 15
    // and 20) and leaves the next at 25. A skipped one uses up its slot but not its route.
    for (; nextRequest_ <= now; nextRequest_ += period) {
      if (connections_.size() >= kMostWaiting + plan_.idle) {
        ++figures_.requests.skipped;
        continue;
      }
      Open(Kind::Request, Request(kRoutes[route_++ % std::size(kRoutes)]));
    }
  }
  if (plan_.scrapeSeconds > 0 && nextScrape_ <= now) {
    Open(Kind::Scrape, Request("GET /metrics HTTP/1.1"));
    nextScrape_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(plan_.scrapeSeconds));
  }
  // Due entries are moved to the tail, counted and erased before any is opened, because a failing
  // Open appends to this same vector.
  const auto due = std::partition(idleAgain_.begin(), idleAgain_.end(), [now](Clock::time_point at) { return at > now; });
  const size_t again = static_cast<size_t>(idleAgain_.end() - due);
  idleAgain_.erase(due, idleAgain_.end());
  for (size_t n = 0; n < again; ++n) Open(Kind::Idle, "");
  if (nextSweep_ <= now) {
    Sweep(now);
    nextSweep_ = now + kSweepEvery;
  }
}

void HttpLoad::Loop::Open(Kind kind, const std::string& request) {
  if (kind == Kind::Idle) ++figures_.idleOpened;
  // Counted before the attempt, so a connection that fails at once is both sent and failed.
  if (kind != Kind::Idle) ++AnswersOf(kind).sent;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(plan_.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EINPROGRESS is the usual result for a non-blocking connect; Ready learns the outcome once the
  // socket turns writable.
  if (fd < 0 || (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
    if (fd >= 0) ::close(fd);
    if (kind == Kind::Idle) {
      idleAgain_.push_back(Clock::now() + kIdleAgain);
    } else {
      ++AnswersOf(kind).failed;
    }
    return;
  }
  connections_[fd] = Connection{kind, Clock::now(), request, ""};
  epoll_event event{};
  // EPOLLOUT only while there is a request to send: a connected idle socket is nearly always
  // writable and would keep the loop spinning.
  event.events = EPOLLIN | EPOLLRDHUP | (request.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
  event.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void HttpLoad::Loop::Ready(int fd, uint32_t events) {
  const auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  if ((events & EPOLLOUT) != 0 && !connection.request.empty()) {
    int failure = 0;
    socklen_t size = sizeof failure;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size);
    // The request must go out in one send; a partial one is finished as a failure, not continued.
    if (failure != 0 || ::send(fd, connection.request.data(), connection.request.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(connection.request.size())) {
      Finish(fd);
      return;
    }
    connection.request.clear();
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
  }
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0) return;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      // Tested before appending, so at most 31 bytes are kept (15, then 16 more), enough for the
      // status. The rest of the answer is read and dropped.
      if (connection.head.size() < 16) connection.head.append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 16)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Finish(fd);  // the end, or a reset
    return;
  }
}

// The server closed the connection (or it failed): an answer's status counted,
// an idle connection opened again a while later.
void HttpLoad::Loop::Finish(int fd) {
  // A copy, because the erase below destroys the entry.
  const Connection connection = connections_[fd];
  connections_.erase(fd);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  if (connection.kind == Kind::Idle) {
    ++figures_.idleClosed;
    if (!stop_.load()) idleAgain_.push_back(Clock::now() + kIdleAgain);
    return;
  }
  Answers& answers = AnswersOf(connection.kind);
  // In "HTTP/1.1 200 OK" the code starts at offset 9 and ends at 12, where atoi stops at the
  // space. Anything shorter or different gives 0, a failure.
  const int status = connection.head.rfind("HTTP/1.", 0) == 0 && connection.head.size() >= 12
                         ? std::atoi(connection.head.c_str() + 9)
                         : 0;
  if (status == 0) {
    ++answers.failed;
  } else if (status == 503) {
    ++answers.refused;
  } else {
    ++answers.answered;
    ++answers.statuses[status];
    // Runs from the connect to the server's close, not to the first byte.
    answers.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - connection.started).count());
  }
}

void HttpLoad::Loop::Sweep(Clock::time_point now) {
  // Collected first, since Finish erases from the map being walked. A late answer whose status has
  // already come is still counted under it.
  std::vector<int> late;
  for (const auto& [fd, connection] : connections_) {
    if (connection.kind != Kind::Idle && now - connection.started > kAnswerWait) late.push_back(fd);
  }
  for (int fd : late) Finish(fd);
}

LoadFigures HttpLoad::Loop::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  // A dropped never-reader ends once what its buffers held is read.
  if (plan_.neverReader) figures_.neverReaderDropped = neverReader_.Connection().WaitEnd(kNeverReaderEndMs);
  for (const auto& reader : readers_) figures_.events.push_back(reader->Events());
  Close();
  return std::move(figures_);
}

// Requests still open here stay in sent but get no outcome. The destructor repeats this after
// Stop; the emptied map and epoll_ at -1 keep it from closing a descriptor number reused since.
void HttpLoad::Loop::Close() {
  for (const auto& entry : connections_) ::close(entry.first);
  connections_.clear();
  for (const auto& reader : readers_) reader->Close();
  neverReader_.Close();
  if (epoll_ >= 0) ::close(epoll_);
  epoll_ = -1;
}

HttpLoad::HttpLoad() : loop_(std::make_unique<Loop>()) {}
// Defaulted here because destroying Loop needs its full definition.
HttpLoad::~HttpLoad() = default;

bool HttpLoad::Start(const LoadPlan& plan, std::string& error) { return loop_->Start(plan, error); }

LoadFigures HttpLoad::Stop() { return loop_->Stop(); }

}  // namespace bench
