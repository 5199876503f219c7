#pragma once
// A unit's log as the console program writes it out: the engine's text pane,
// and a way to end its last line once the run is over.
#include "platform/text_pane.h"

namespace kqcli {

class LogPane : public platform::TextPane {
 public:
  // The run is over: whatever of the last line is held back goes out.
  virtual void EndLine() = 0;
  // A note goes to standard error now: where it shares a terminal with the
  // log, the log's open line is ended first, so that the note begins a
  // line of its own.
  virtual void BeforeNote() {}
};

}  // namespace kqcli
