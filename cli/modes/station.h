#pragma once
// --watch: a station. Every bridge of the units' identifiers that is
// attached when it starts or plugged in later is a unit, run at once by a
// unit job on a thread of its own (the rules of --all: nobody is asked),
// while the others carry on. A unit that stays plugged after its run is
// not run again; unplugged and plugged in again, it is a new run. A unit
// unplugged while it runs fails, named as removed. The station goes on
// until a stop request (Ctrl-C, SIGTERM, SIGHUP), which stops the units
// that run, as --all does, and closes with the tally by unit and by run.
// With --usb-path a bridge on another port is shown as skipped and nothing
// is sent to it. With --http the web service hears of every unit.
#include "cli/outputs/program_outputs.h"
#include "cli/plan/plan.h"
#include "cli/serve/web_service.h"
#include "cli/units/unit_source.h"

namespace kqcli {

// Runs the station; returns the exit status only where the bridge watch
// fails (a stop request ends the process from its own thread): 0 when every
// unit of the session ended verified (its last run), else Tally::ExitStatus
// of the units' last runs.
// startSimulation serves --simulate: units that come and go. web: null
// without --http.
int RunStation(const PlanUnits& units, const UnitRules& rules, ProgramOutputs& outputs,
               SimulationStarter startSimulation, serve::WebService* web);

}  // namespace kqcli
