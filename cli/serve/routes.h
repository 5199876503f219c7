#pragma once
// What the station's web server answers, by path: the page's own files, the
// API, the health check and the metrics. Each route says whether it asks
// for the token (where one is set); a path not in the table is 404. Free of
// the web library, so that a route is a row and a function. Nothing served
// changes the station: every route only reads.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kqcli::serve {

struct Reply {
  int status = 200;
  std::string type;  // Content-Type
  std::string body;
  bool events = false;  // the event stream: the connection stays and carries events
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a route is asked: the path (plain: see IsPlainPath), the query
// after '?' (raw), and the Authorization header.
struct Asked {
  std::string path;
  std::string query;
  std::string authorization;
};

class Routes {
 public:
  enum class Guard {
    Open,     // the page's files: they hold no data of the station
    Token,    // the station's data
    Metrics,  // /healthz and /metrics: open with --http-open-metrics
  };
  using Answer = std::function<Reply(const std::string& query)>;

  // token: asked for where set; openMetrics: Metrics routes need none.
  Routes(std::string token, bool openMetrics) : token_(std::move(token)), openMetrics_(openMetrics) {}

  void Add(std::string path, Guard guard, Answer answer);
  Reply Handle(const Asked& asked) const;

 private:
  struct Route {
    std::string path;
    Guard guard;
    Answer answer;
  };
  std::vector<Route> routes_;
  const std::string token_;
  const bool openMetrics_;
};

// A short plain-text reply.
Reply TextReply(int status, const std::string& text);

// The value of name in a query ("limit=5&x=y"), and whether it is there.
bool QueryValue(const std::string& query, const std::string& name, std::string& value);

}  // namespace kqcli::serve
