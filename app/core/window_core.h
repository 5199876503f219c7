#pragma once
// The window's behaviour without its toolkit: it owns the update engine, the
// log's text and the worker thread the engine's calls run on; it stores a
// command when a button is clicked, follows the engine's three messages,
// decides on a close, and tells its front end what to show. A front end
// (Qt, Win32) creates the controls, forwards the toolkit's events here, and
// carries out what the core asks for through WindowFrontEnd.
//
// Everything here runs on the window's thread, except the jobs handed to the
// worker. While a job runs, the window's thread leaves the engine alone:
// commands and variant choices that arrive meanwhile are dropped or kept for
// later as the rules say.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/core/engine_worker.h"
#include "app/core/pane_model.h"
#include "app/core/unit_hint.h"
#include "app/core/window_rules.h"
#include "engine/CUSB_Flash.h"

// Makes the window's engine; null when there is no memory for it. The
// default takes the heap; a test passes its own.
using EngineFactory =
    std::function<std::unique_ptr<CZELKflash>(platform::TextPane* memo, platform::WindowHandle handle)>;

// What the toolkit does for the core, on the window's thread.
class WindowFrontEnd {
 public:
  virtual ~WindowFrontEnd() = default;
  // The controls take these states (enabled, checked).
  virtual void ShowStates(const ControlStates& states) = 0;
  virtual void GiveFocus(layout::Control control) = 0;
  // The window appears now (the probes are done).
  virtual void ShowWindowNow() = 0;
  // A non-modal box says that a close must wait for the update; asked
  // again, the same box comes forward.
  virtual void ShowUpdateRunningBox() = 0;
  virtual void CloseUpdateRunningBox() = 0;
  // Closes the window the way its close box does; the toolkit asks
  // CloseRequested() again.
  virtual void CloseWindow() = 0;
  // Asks for one call of DriveEngine() once what is queued now is handled.
  virtual void ArmIdle() = 0;
  // The engine could not be made: the error box, once the window is up.
  virtual void ShowNoEngineBox() = 0;
};

// What the window shows when it has no engine.
extern const char kNoEngineText[];
// The box that refuses a close while an update runs.
extern const char kUpdateRunningText[];

class WindowCore {
 public:
  // handle: where the engine posts its messages (the window). The engine is
  // made here; without one the window offers only "Close".
  WindowCore(WindowFrontEnd& frontEnd, UiThread& ui, platform::WindowHandle handle,
             const EngineFactory& makeEngine, HintSystem hints);
  ~WindowCore();
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;

  // The window is about to be shown: the probes run on the worker, and the
  // window appears once they are done (ShowWindowNow).
  void FormShow();
  // The window was hidden before the probes were done: it stays hidden.
  void CancelShow() { showWhenProbed_ = false; }
  // A close was asked for (close box, Alt+F4, the desktop, "Close"). True:
  // the window may close now, and the engine is gone. False: an update runs;
  // the window closes by itself once it has stopped, unless it failed.
  bool CloseRequested();
  // Destroys the engine; no idle call reaches it afterwards.
  void FormClose();

  void Btn_StartClick();
  void Btn_ContClick();
  void Btn_StopClick();
  void RadioButton1Click();
  void RadioButton2Click();
  // The one handler of the engine's three messages; other numbers are ignored.
  void FlashMessage(uint32_t message);
  // The idle handler: hands one call of the engine's OnIdle to the worker.
  void DriveEngine();

  // Null when the engine could not be created, and after FormClose.
  CZELKflash* Engine() const { return engine_.get(); }
  EngineWorker& Worker() { return worker_; }
  PaneModel& Pane() { return pane_; }
  const ControlStates& States() const { return states_; }
  // True from "Start" or "Continue" until the update stops (waits or ends),
  // and while any call of the engine runs: a close is refused then.
  bool UpdateRunning() const { return busy_ || worker_.Busy(); }
  // A close was refused and is carried out once the update has stopped.
  bool CloseAsked() const { return closeAsked_; }

 private:
  void ProbesDone(int32_t chosen);
  void CloseIfAsked();
  void ReportNoEngine();
  void ReportWhatToCheck();
  void SelectVariant(int32_t type);
  bool ApplyPendingVariant();
  void Show(layout::Control focus);

  WindowFrontEnd& frontEnd_;
  HintSystem hints_;
  PaneModel pane_;
  ControlStates states_;
  bool busy_ = false;            // between WM_FLASH_BUSY and WM_FLASH_WAIT or WM_FLASH_DONE
  bool probing_ = false;         // FormShow's probes run on the worker
  bool showWhenProbed_ = false;
  bool closeAsked_ = false;      // a close came while the update ran
  int32_t pendingUnitType_ = 0;  // chosen during an update, selected after it
  std::unique_ptr<CZELKflash> engine_;  // after the pane it writes to
  EngineWorker worker_;                 // last: stopped before the engine goes
};
