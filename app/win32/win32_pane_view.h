#pragma once
// Shows a PaneModel in a read-only multi-line EDIT. The model may change on
// any thread; each change asks for one update, posted to the window and
// merged with the changes that follow before it runs (one append per
// posted message would starve input, paint and timers). An update replaces
// only what differs from what the edit shows, keeps a selection the
// operator made in the unchanged part, and keeps the place the operator
// scrolled to, unless the edit showed the end, which it then follows.
#include <windows.h>

#include <atomic>
#include <string>

#include "app/core/pane_model.h"

class Win32PaneView {
 public:
  // Updates arrive as `message` posted to `window`.
  Win32PaneView(HWND edit, const PaneModel& model, HWND window, UINT message);

  // Asks for an update; any thread.
  void Schedule();
  // Brings the edit up to the model's text now; the window's thread only.
  void Update();
  // Updates handled, and those that changed the text.
  int Updates() const { return updates_; }

 private:
  bool ShowsTheEnd() const;

  HWND edit_;
  const PaneModel& model_;
  HWND window_;
  UINT message_;
  std::string shown_;  // the edit's text after the last update
  std::atomic<bool> scheduled_{false};
  int updates_ = 0;
};
