#pragma once
// Clients of a station's web server for the benchmarks, all driven by one
// thread that sleeps in epoll between what they do, so that the load's own
// work stays small beside the station's: readers of the event stream that
// keep every event with the time it came; requests of mixed routes at a
// steady rate, each on a connection of its own (a /metrics scrape among
// them at its own rate); connections opened and left idle, opened again a
// second after the server closes them; and one event-stream reader that
// never reads.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/http_client.h"

namespace bench {

struct LoadPlan {
  uint16_t port = 0;
  size_t readers = 0;           // event-stream clients that read everything
  double scrapeSeconds = 0;     // a /metrics scrape this often; 0: none
  double requestsPerSecond = 0; // mixed routes; 0: none
  size_t idle = 0;              // connections held open, saying nothing
  bool neverReader = false;     // an event-stream client that never reads
};

// What the requests of one kind got.
struct Answers {
  size_t sent = 0;
  size_t answered = 0;   // a status other than 503
  size_t refused = 0;    // 503: the server had no room
  size_t failed = 0;     // no answer: not connected, reset, or none within 10 s
  size_t skipped = 0;    // not sent: too many still waiting
  std::vector<double> ms;  // the time to each expected answer
  std::map<int, size_t> statuses;  // the answers other than 503, by status
};

struct LoadFigures {
  Answers requests;
  Answers scrapes;
  size_t idleOpened = 0;
  size_t idleClosed = 0;       // closed by the server (dropped, or refused)
  bool neverReaderDropped = false;
  std::vector<std::vector<kqtest::EventStreamClient::Event>> events;  // each reader's
  size_t readersEnded = 0;     // readers whose stream ended before the load did
};

class HttpLoad {
 public:
  HttpLoad();
  ~HttpLoad();
  HttpLoad(const HttpLoad&) = delete;
  HttpLoad& operator=(const HttpLoad&) = delete;

  // Opens the readers (each waits for its answer's head) and starts the
  // thread; false with a reason.
  bool Start(const LoadPlan& plan, std::string& error);
  // Stops the thread and gives what the clients got.
  LoadFigures Stop();

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace bench
