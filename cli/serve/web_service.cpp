/*
 * Joins a board of units, an event hub and a web server into one service. Listeners given to unit
 * jobs write into the board, Publish passes events to the hub, and the route handlers build their
 * replies from the board, the page files or the records file. The constructor adds the routes, so
 * they stand before Start can let a connection in. At the end the hub closes first and the server
 * stops after it.
 */
#include "cli/serve/web_service.h"

#include "cli/outputs/json_events.h"
#include "cli/plan/http_address.h"
#include "cli/records/read_records.h"
#include "cli/records/record_lists.h"
#include "cli/serve/page_files.h"

namespace kqcli::serve {
namespace {

// Serves as the default for records too; both parsers set it before they look at the query.
constexpr size_t kRunsByDefault = 50;

// Feeds the board from one unit job.
class BoardListener : public UnitListener {
 public:
  // The board is held by reference, so the service that owns it must outlive the job that gets
  // this listener.
  BoardListener(StationBoard& board, int tile) : board_(board), tile_(tile) {}
  void Began(const UnitEntry& unit) override { board_.Began(tile_, unit); }
  // The kind of change and the outcome are dropped here: the board learns the result only from
  // Finished.
  void Changed(StatusChange, const UpdateOutcome&, const UpdateProgress& progress) override {
    board_.Changed(tile_, progress);
  }
  void Finished(const UnitEntry& unit, UnitEnd& end) override { board_.Finished(tile_, unit, end); }

 private:
  StationBoard& board_;
  const int tile_;
};

Reply JsonReply(const std::string& text) {
  Reply reply;
  reply.type = "application/json";
  reply.body = text;
  return reply;
}

// limit: 1 to StationBoard::kRunsKept; 50 when not given.
bool Limit(const std::string& query, size_t& limit) {
  std::string value;
  limit = kRunsByDefault;
  if (!QueryValue(query, "limit", value)) return true;
  // Length and digits are checked before std::stoul, so it can neither throw nor overflow: "-5"
  // and "12345" stop here, while "0" passes and fails the range check below.
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  limit = std::stoul(value);
  return limit >= 1 && limit <= StationBoard::kRunsKept;
}

// The records a request asks for: limit (1 to kRecordsMost, 50 when not
// given) and serial (exact).
constexpr size_t kRecordsMost = 10000;
// serial is read first because a missing limit returns early; value is then used again for limit.
bool RecordsAsked(const std::string& query, RecordQuery& asked) {
  std::string value;
  asked.limit = kRunsByDefault;
  if (QueryValue(query, "serial", value)) asked.serial = value;
  if (!QueryValue(query, "limit", value)) return true;
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  asked.limit = std::stoul(value);
  return asked.limit >= 1 && asked.limit <= kRecordsMost;
}

// The station's records, newest `limit`, oldest first, as JSON or CSV.
Reply RecordsReply(const std::string& path, const std::string& query, bool csv) {
  RecordQuery asked;
  if (!RecordsAsked(query, asked)) return TextReply(400, "limit: a number from 1 to " + std::to_string(kRecordsMost) + "\n");
  std::vector<UnitRecord> records;
  std::string error;
  // The reader's own reason stays in error; the client gets a fixed text.
  if (!ReadRecords(path, "", asked, records, error)) return TextReply(503, "the records cannot be read now\n");
  Reply reply;
  reply.type = csv ? "text/csv; charset=utf-8" : "application/json";
  reply.body = csv ? RecordsCsv(records) : RecordsJson(records);
  return reply;
}

}  // namespace

// Members are built in the order the header declares them, so routes_ and hub_ exist when server_
// takes references to them.
WebService::WebService(const PlanServe& plan, const std::string& runId, const std::string& recordsPath)
    : plan_(plan), board_(runId), routes_(plan.token, plan.openMetrics), server_(routes_, hub_) {
  AddRoutes();
  if (!recordsPath.empty()) AddRecordRoutes(recordsPath);
}

// Each handler keeps its own copy of the path, since the parameter is gone by the time a request
// comes. The file is read anew for every request.
void WebService::AddRecordRoutes(const std::string& recordsPath) {
  routes_.Add("/api/v1/records", Routes::Guard::Token,
              [recordsPath](const std::string& query) { return RecordsReply(recordsPath, query, false); });
  routes_.Add("/api/v1/records.csv", Routes::Guard::Token,
              [recordsPath](const std::string& query) { return RecordsReply(recordsPath, query, true); });
}

WebService::~WebService() {
  hub_.Close();  // the event streams end, so the server's threads do
  server_.Stop();
}

void WebService::AddRoutes() {
  using Guard = Routes::Guard;
  for (const PageFile& file : PageFiles()) {
    // The handler keeps a reference to the entry, so the list PageFiles() gives must live as long
    // as the routes.
    routes_.Add(file.path, Guard::Open, [&file](const std::string&) {
      Reply reply;
      reply.type = file.type;
      // The size is passed along, so a file with zero bytes in it goes out whole.
      reply.body.assign(reinterpret_cast<const char*>(file.bytes), file.size);
      return reply;
    });
  }
  routes_.Add("/api/v1/units", Guard::Token, [this](const std::string&) {
    // Escapes all but ASCII and replaces bytes that are not valid UTF-8; with the default handler
    // such bytes would make dump throw.
    return JsonReply(board_.Units().dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n");
  });
  routes_.Add("/api/v1/runs", Guard::Token, [this](const std::string& query) {
    size_t limit = 0;
    if (!Limit(query, limit)) {
      return TextReply(400, "limit: a number from 1 to " + std::to_string(StationBoard::kRunsKept) + "\n");
    }
    return JsonReply(board_.Runs(limit));
  });
  routes_.Add("/api/v1/events", Guard::Token, [](const std::string&) {
    Reply reply;
    // The flag alone starts a stream: the web server joins a reader to the hub and ignores the
    // body, or answers 503 when the hub gives no reader.
    reply.events = true;
    return reply;
  });
  routes_.Add("/healthz", Guard::Metrics, [](const std::string&) { return TextReply(200, "ok\n"); });
  routes_.Add("/metrics", Guard::Metrics, [this](const std::string&) {
    Reply reply;
    reply.type = "text/plain; version=0.0.4; charset=utf-8";
    reply.body = MetricsText(board_.Metrics());
    return reply;
  });
}

bool WebService::Start(std::string& error) { return server_.Start(plan_.host, plan_.port, error); }

// Takes the port from the server, not the plan: a planned port 0 becomes a real number only once
// Start has bound it.
std::string WebService::Url() const { return "http://" + Authority(plan_.host, server_.Port()) + "/"; }

// A blank line ends an event in the stream, so the newline added here relies on JsonLine ending
// its text with one.
void WebService::Publish(const nlohmann::json& event) { hub_.Publish("data: " + JsonLine(event) + "\n"); }

std::unique_ptr<UnitListener> WebService::Listener(int tile) { return std::make_unique<BoardListener>(board_, tile); }

void WebService::Drain(int waitMs) { hub_.Drain(waitMs); }

}  // namespace kqcli::serve
