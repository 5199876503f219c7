#pragma once
// The station as a service a line can watch (--http): its board, the event
// stream's hub and the web server, and the routes between them. A mode
// makes it before any unit is touched (an address that cannot be served
// stops the run), hands it every JSON event of the run, tells it of the
// units that come and go, and adds its listener to every unit job. It
// only reads what the station does; nothing it serves changes the station.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/job/unit_listener.h"
#include "cli/plan/plan.h"
#include "cli/serve/event_hub.h"
#include "cli/serve/routes.h"
#include "cli/serve/station_board.h"
#include "cli/serve/web_server.h"

namespace kqcli::serve {

class WebService {
 public:
  // runId: the run's, as its audit lines carry it; recordsPath: the
  // station's records file (--records), served by /api/v1/records; empty
  // for none.
  WebService(const PlanServe& plan, const std::string& runId, const std::string& recordsPath = "");
  ~WebService();
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;

  // Listens and serves; false with a reason.
  bool Start(std::string& error);
  // Where the page is: "http://127.0.0.1:8421/".
  std::string Url() const;

  StationBoard& Board() { return board_; }
  // One event of the run, as --json writes it: to every reader of the stream.
  void Publish(const nlohmann::json& event);
  // The listener of the job of the board's tile `tile`.
  std::unique_ptr<UnitListener> Listener(int tile);
  // Gives the stream's readers up to waitMs to take the last events.
  void Drain(int waitMs);

 private:
  void AddRoutes();
  void AddRecordRoutes(const std::string& recordsPath);

  const PlanServe plan_;
  StationBoard board_;
  EventHub hub_;
  Routes routes_;
  WebServer server_;  // last: its threads read the above
};

}  // namespace kqcli::serve
