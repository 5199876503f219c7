#include "app/core/window_core.h"

#include <new>
#include <string>
#include <vector>

#include "product/unit_variants.h"

const char kNoEngineText[] = "*** Error *** : Unable to create the update engine (out of MEMORY) ***";

const char kUpdateRunningText[] =
    "An update of the unit is running.\n\n"
    "Switching the unit off or closing this window now would leave the unit's flash incomplete, "
    "and the unit would not start.\n\n"
    "The window closes by itself once the update has ended, unless it fails: then it stays open "
    "and shows why.";

namespace {

std::unique_ptr<CZELKflash> NewEngine(platform::TextPane* memo, platform::WindowHandle handle) {
  return std::unique_ptr<CZELKflash>(new (std::nothrow) CZELKflash(memo, handle));
}

}  // namespace

WindowCore::WindowCore(WindowFrontEnd& frontEnd, UiThread& ui, platform::WindowHandle handle,
                       const EngineFactory& makeEngine, HintSystem hints)
    : frontEnd_(frontEnd), hints_(hints), worker_(ui) {
  engine_ = makeEngine ? makeEngine(&pane_, handle) : NewEngine(&pane_, handle);
}

WindowCore::~WindowCore() { FormClose(); }

void WindowCore::Show(layout::Control focus) {
  frontEnd_.ShowStates(states_);
  if (focus != layout::Control::Form1) frontEnd_.GiveFocus(focus);
}

void WindowCore::FormShow() {
  if (!engine_) {
    ReportNoEngine();
    frontEnd_.ShowWindowNow();
    return;
  }
  showWhenProbed_ = true;
  if (probing_) return;
  CZELKflash* machine = engine_.get();
  auto chosen = std::make_shared<int32_t>(0);
  probing_ = worker_.Start([machine, chosen] { *chosen = machine->ProbeAndSelect(); },
                           [this, chosen] {
                             probing_ = false;
                             ProbesDone(*chosen);
                             CloseIfAsked();
                           });
  if (!probing_) frontEnd_.ShowWindowNow();  // an update runs: its own probes tell
}

void WindowCore::ProbesDone(int32_t chosen) {
  rules::AfterProbes(states_, engine_->GetFoundA() != 0, engine_->GetFoundB() != 0, chosen);
  Show(layout::Control::Form1);
  if (showWhenProbed_) frontEnd_.ShowWindowNow();
  showWhenProbed_ = false;
}

void WindowCore::ReportNoEngine() {
  Show(rules::WithoutEngine(states_));
  pane_.AddLine(kNoEngineText);
  frontEnd_.ShowNoEngineBox();
}

bool WindowCore::CloseRequested() {
  // Closing between two steps would leave a programmed flash unverified, and
  // during a step the unit half written: the window closes once the update
  // has stopped.
  if (UpdateRunning()) {
    closeAsked_ = true;
    if (!probing_) frontEnd_.ShowUpdateRunningBox();
    return false;
  }
  frontEnd_.CloseUpdateRunningBox();
  FormClose();
  return true;
}

void WindowCore::CloseIfAsked() {
  if (closeAsked_ && !UpdateRunning()) frontEnd_.CloseWindow();
}

void WindowCore::FormClose() {
  // A call still running (only when the window is destroyed mid-update) ends
  // before the engine does; the front end has removed its idle hook first.
  worker_.Stop();
  engine_.reset();
}

void WindowCore::DriveEngine() {
  if (!engine_ || worker_.Busy() || engine_->Command() == Idle) return;
  CZELKflash* machine = engine_.get();
  auto again = std::make_shared<bool>(false);
  worker_.Start(
      [machine, again] {
        bool done = true;  // set before every call, as the application's idle event does
        machine->OnIdle(nullptr, done);
        *again = !done;
      },
      [this, again] {
        // Behind the messages the call posted: they are handled before the next call.
        if (*again) frontEnd_.ArmIdle();
        CloseIfAsked();
      });
}

// A click that arrives while an update runs is dropped, and so is one on a
// control that is not offered (a toolkit may deliver a click to a disabled
// button). The buttons are disabled during an update only from the handling
// of WM_FLASH_BUSY on, so a click can come while the transition that posts
// it still runs.
void WindowCore::Btn_StartClick() {
  if (UpdateRunning() || !states_.startEnabled) return;
  pane_.Clear();
  if (engine_) engine_->SetCommand(Start);
  frontEnd_.ArmIdle();
}

void WindowCore::Btn_ContClick() {
  if (UpdateRunning() || !states_.contEnabled) return;
  if (engine_) engine_->SetCommand(Continue);
  frontEnd_.ArmIdle();
}

// Takes the road of the close box, which refuses while an update runs.
void WindowCore::Btn_StopClick() {
  if (engine_ && !UpdateRunning()) engine_->SetCommand(Finish);
  frontEnd_.CloseWindow();
}

void WindowCore::RadioButton1Click() {
  if (!states_.radio1Enabled) return;
  SelectVariant(UnitFerro);
}

void WindowCore::RadioButton2Click() {
  if (!states_.radio2Enabled) return;
  SelectVariant(UnitLumen);
}

void WindowCore::SelectVariant(int32_t type) {
  rules::AfterVariantClick(states_, type);
  Show(layout::Control::Form1);
  if (!engine_) return;
  // The selectors stay enabled while an update runs, and a click queued
  // during a step is handled between two steps. Switching the image there
  // would verify, or after "Continue" program, one variant's image in a unit
  // of the other on the link already open. The choice takes effect once the
  // update has stopped, and "Continue" is not offered for that update.
  if (worker_.Busy() || engine_->Command() != Idle) {
    pendingUnitType_ = type;
    return;
  }
  engine_->SelectUnitType(type);
}

// True when a variant was chosen while the update ran; it is selected now.
bool WindowCore::ApplyPendingVariant() {
  if (pendingUnitType_ == 0) return false;
  engine_->SelectUnitType(pendingUnitType_);
  pendingUnitType_ = 0;
  return true;
}

// A message is handled after the call that posted it has stored the state it
// announces; the worker touches the engine no more in that call, and the next
// call starts only after this handler.
void WindowCore::FlashMessage(uint32_t message) {
  if (!engine_) return;  // without an engine the window offers only "Close"
  if (message != WM_FLASH_BUSY && message != WM_FLASH_WAIT && message != WM_FLASH_DONE) return;
  MessageFacts facts{engine_->GetFoundA() != 0, engine_->GetFoundB() != 0, false};
  busy_ = message == WM_FLASH_BUSY;
  if (message == WM_FLASH_DONE) {
    ReportWhatToCheck();
    // Asked to close a running update, the operator did not ask to hide
    // its failure: the window stays open and shows it.
    if (closeAsked_ && engine_->Outcome().result == UpdateResult::Failed) {
      closeAsked_ = false;
      frontEnd_.CloseUpdateRunningBox();
    }
  }
  if (message != WM_FLASH_BUSY) facts.variantChosen = ApplyPendingVariant();
  Show(rules::AfterMessage(message, states_, facts));
}

void WindowCore::ReportWhatToCheck() {
  const bool anyUnitFound = engine_->GetFoundA() != 0 || engine_->GetFoundB() != 0;
  for (const std::string& line : WhatToCheck(engine_->Outcome(), engine_->Progress(), anyUnitFound, hints_)) {
    pane_.AddLine(line.c_str());
  }
}
