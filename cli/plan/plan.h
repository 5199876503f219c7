#pragma once
// The command line made a plan, once: which units, under which rules, and
// where their output goes. What runs the plan reads the plan alone, never
// the options.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/plan/options.h"
#include "cli/plan/unit_rules.h"

namespace kqcli {

// Where the units come from.
enum class UnitSourceKind {
  System,     // the system's USB bridges of the units' identifiers
  Simulated,  // the built-in simulated units
  NamedPorts, // the serial devices named on the command line
};

// Which of them the run takes.
enum class UnitChoice {
  List,      // none: they are listed
  Discover,  // the one discovery takes (the variant's lowest port; without
             // a variant both are probed, A first)
  Serial,    // the one whose bridge reports exactly this serial number
  All,       // every one, at once (every named port, with NamedPorts; those
             // of the serial numbers, where there are any)
  Watch,     // every one attached now or plugged in later, each at once, until stopped
};

struct PlanUnits {
  UnitSourceKind source = UnitSourceKind::System;
  UnitChoice choice = UnitChoice::Discover;
  VariantChoice variant;
  // With Serial, or with All: the units' serial numbers, exact bytes (one
  // with Serial).
  std::vector<std::string> serials;
  std::vector<std::string> ports;  // with NamedPorts
  // With All or Watch: only the bridges on these USB bus paths; empty: all.
  std::vector<std::string> usbPaths;
};

struct PlanOutput {
  bool json = false;       // standard output carries JSON instead of the log
  bool trace = false;      // trace lines on standard error
  bool quiet = false;      // no progress display
  std::string auditPath;   // the audit file; empty for none
};

// The station's web server (--http).
struct PlanServe {
  bool on = false;
  std::string host;
  uint16_t port = 0;
  bool loopback = true;
  std::string token;         // asked as "Authorization: Bearer"; empty: none
  bool openMetrics = false;  // /healthz and /metrics answer without the token
};

// Where the runs' records are kept and forwarded.
struct PlanRecords {
  std::string path;        // the station's SQLite file; empty for none
  std::string forwardUrl;  // the line's PostgreSQL; empty for none
  std::string station;     // the station's name in them
};

// A report or a unit's history instead of a run.
struct PlanReport {
  bool active = false;
  bool history = false;  // every run of the unit with serial
  std::string serial;
  std::string path;  // the SQLite file to read, or
  std::string url;   // the line's PostgreSQL
  std::string since, until, station;
  std::string format;  // table, csv, json, junit
};

struct Plan {
  PlanUnits units;
  UnitRules rules;
  PlanOutput output;
  PlanServe serve;
  PlanRecords records;
  PlanReport report;
};

// The shortest token --http-token-file takes.
inline constexpr size_t kMinTokenLength = 32;

// Makes the plan of parsed options (not --help or --version). inputIsTerminal:
// whether the operator can be asked before programming. False with a
// one-line reason for a usage error that only shows here (one port named
// under two names, --http or --usb-path without several units, an address
// beyond the loopback without a token, a token file that will not do).
bool MakePlan(const Options& options, bool inputIsTerminal, Plan& plan, std::string& error);

}  // namespace kqcli
