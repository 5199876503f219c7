#pragma once
// The update engine: an idle-driven state machine that checks a unit, and
// verifies or programs its configuration flash against the carried image.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/kq_version.h"
#include "engine/update_status.h"
#include "platform/text_pane.h"
#include "platform/window_messages.h"
#include "report/Creport.h"
#include "unit/Ckq16port.h"

#define KQ_VERSION_TEXT "Version v" KQ_VERSION

// The machine's state and the window's latest command, in one value.
enum FlashCommand : uint32_t { Idle = 0, Start = 1, Continue = 2, Run = 3, Wait = 4, Finish = 5 };

// Messages posted to the window; both parameters are 0.
// A Win32 front end includes <windows.h> first, whose macro has this value.
#ifndef WM_USER
constexpr uint32_t WM_USER = 0x0400;
#endif
constexpr uint32_t WM_FLASH_BUSY = WM_USER + 100;  // 1124: an update is running
constexpr uint32_t WM_FLASH_WAIT = WM_USER + 101;  // 1125: waiting for "Continue"
constexpr uint32_t WM_FLASH_DONE = WM_USER + 102;  // 1126: the update has ended

// The build of the firmware the carried images hold: a unit that runs it is
// current, and a flash verified equal to an image starts it at power-up.
constexpr uint32_t kCarriedBuild = 13;

// The last line of an update whose flash was verified.
extern const char kFlashEndLine[];
// The error line of a step that finds the engine without a link.
extern const char kNoLinkLine[];

// Step that the next Run carries out: 0 check unit, 2 verify, 3 program.
// A module variable, one per thread: an engine is driven from one thread,
// and engines on other threads keep steps of their own. constinit: no
// dynamic initialisation, so no per-thread init wrapper stands between a
// use and the variable.
extern constinit thread_local int32_t NextStep;
enum NextStepValue : int32_t { NextCheckUnit = 0, NextVerify = 2, NextProgram = 3 };

// How the engine obtains the link it owns and the read-back buffer of each
// verification. An empty member takes the heap; a null result counts as
// memory that could not be had (a test acts out that failure this way).
struct EngineAllocations {
  std::function<std::unique_ptr<CKQ16port>()> link;
  std::function<std::unique_ptr<uint32_t[]>(uint32_t words)> readBackBuffer;
};

class CZELKflash : public CReport {
 public:
  CZELKflash(platform::TextPane* memo, platform::WindowHandle windowHandle,
             EngineAllocations allocations = {});
  ~CZELKflash();
  CZELKflash(const CZELKflash&) = delete;
  CZELKflash& operator=(const CZELKflash&) = delete;

  void OnIdle(void* sender, bool& done);
  void SetCommand(uint32_t cmd) { command = cmd; }
  void SelectUnitType(int32_t type);
  int ProbeUnit(int32_t type);
  // Probes variant A, then variant B, and selects the first that answered
  // (A wins); with neither the selection stays. Returns the selected type,
  // 0 when neither answered.
  int32_t ProbeAndSelect();
  int32_t GetFoundA() const { return foundA; }
  int32_t GetFoundB() const { return foundB; }

  FlashCommand StepCheckUnit(int32_t& next);
  FlashCommand StepVerify(int32_t& next);
  FlashCommand StepProgram(int32_t& next);
  static void ImageTag(const uint32_t* image, uint32_t count, char* out);

  // The words at the end of the image area that hold an image's tag.
  static constexpr uint32_t kFlashTagWords = 24;
  // Reads those words from the unit's flash over the link the check step
  // left open (a read only: nothing is printed, the outcome and progress
  // stay) and sets variant to the UnitType whose carried image ends in
  // them, or to 0 when neither does (a blank or half-written flash, another
  // image). Returns 0 with the reason in error when the read fails.
  int ReadFlashVariant(int32_t& variant, const char*& error);

  // Read-only views for front ends and tests.
  uint32_t Command() const { return command; }
  int32_t UnitTypeSelected() const { return unitType; }
  const uint32_t* Image() const { return image; }
  int32_t Programmed() const { return programmed; }
  int32_t StepNumber() const { return stepNumber; }
  CKQ16port* Port() { return port.get(); }

  // What the last update came to, and how far its step has got; safe to
  // read from any thread while OnIdle runs on another (engine/README.md).
  UpdateOutcome Outcome() const { return status.Outcome(); }
  UpdateProgress Progress() const { return status.Progress(); }
  // Told of every change of the two on the engine's thread; set before "Start".
  void SetStatusListener(std::function<void(StatusChange)> listener) {
    status.SetListener(std::move(listener));
  }

 private:
  FlashCommand RunStep();
  // Formats the header with stepNumber into lineBuffer, counts the step, prints it.
  void PrintHeader(const char* format);
  // Ends the step: "ERROR " after the current line, then the reason as a line.
  FlashCommand FailWith(FailedLayer layer, const char* text);
  FlashCommand FailWithPortError(FailedLayer layer);
  static void OnFlashProgress(void* context, CKQ16port::FlashOperation operation, uint32_t done,
                              uint32_t total);

  platform::WindowHandle hWindow;
  int32_t programmed;
  uint32_t command;
  int32_t stepNumber;
  char lineBuffer[128];
  int32_t unitType;
  const uint32_t* image;
  uint32_t imageWords;
  int32_t foundA;
  int32_t foundB;
  EngineAllocations allocations;
  std::unique_ptr<CKQ16port> port;
  UpdateStatus status;
};
