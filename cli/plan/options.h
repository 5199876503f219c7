#pragma once
// What the console program's command line asks for, as the option table
// (option_table.h) sets it.
#include <string>
#include <vector>

#include "product/variant_choice.h"

namespace kqcli {

// What to do where the engine offers verification or programming:
// Ask and Yes verify without asking and differ on programming (ask on a
// terminal, or program at once); Check stops at the first offer.
enum class Offer { Ask, Yes, Check };

struct Options {
  VariantChoice variant;  // either: probe both (A wins)
  // Device nodes to use instead of discovery (need a variant); several only
  // with --all, each once.
  std::vector<std::string> ports;
  bool force = false;  // with ports: program even over the other variant's image
  Offer offer = Offer::Ask;
  bool simulate = false;
  bool trace = false;
  bool list = false;        // list the attached units instead of updating one
  bool json = false;        // standard output carries JSON (Lines) instead of the log
  // The serial numbers of the bridges to choose, exact bytes as given;
  // several only with --all, each once.
  std::vector<std::string> serials;
  bool all = false;         // every attached unit (of the variant) at once
  bool watch = false;       // a station: every unit as it is plugged in, until stopped
  int retries = 0;          // a unit that failed on the line runs again from the start, this often
  std::string logPath;      // audit file: one JSON line appended per unit run
  // The options a finishing command repeats, each name followed by its
  // value (a path made absolute), in the order given (option_table.h).
  std::vector<std::string> carried;
  bool quiet = false;       // no progress display on standard error
  std::string http;         // the web server's HOST:PORT; empty: none
  std::string httpTokenFile;  // the file holding the token beyond the loopback
  bool httpOpenMetrics = false;  // with a token: /healthz and /metrics open
  std::vector<std::string> usbPaths;  // only the bridges on these USB bus paths
  std::string recordsPath;  // the station's records (SQLite); with a report, the store it reads
  std::string forwardUrl;   // the line's PostgreSQL, where the records are forwarded
  std::string stationName;  // the station in its records; empty: this machine's name
  bool report = false;      // a report of the records instead of a run
  bool history = false;     // every run of one unit instead of a run
  std::string historySerial;  //   its serial number, exact bytes
  std::string fromUrl;      // a report from the line's database
  std::string since, until; // a report's time bounds, UTC (ISO 8601)
  std::string stationFilter;  // a report's station
  std::string format = "table";  // a report's form: table, csv, json, junit
  bool help = false;
  bool version = false;
};

}  // namespace kqcli
