#pragma once
// What an update came to and how far its running step has got: two small
// values the engine keeps beside the log it writes. The engine's thread
// writes them; any thread may read a consistent copy at any time (the lock
// is held only to copy, never across an exchange with the unit).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

enum class UpdateResult : uint8_t {
  None,                 // no update has been started
  Running,              // "Start" or "Continue" taken; the update has not stopped yet
  Verified,             // the flash equals the carried image (the log's End line)
  VerificationOffered,  // the unit runs the expected build; "Continue" verifies
  ProgrammingOffered,   // not the expected build, or the flash differs; "Continue" programs
  Failed,               // an error line ended the update
};

// Where a failed update failed.
enum class FailedLayer : uint8_t {
  None,
  SerialOpen,    // finding or opening the bridge's serial port
  Link,          // the link test: a frame exchange, or the test word not echoed
  Mailbox,       // a mailbox command outside the flash: the build read, control register 35
  FlashCommand,  // a sector erase, flash write or flash read
  Memory,        // no link, or no read-back buffer, could be had
  Engine,        // a step the engine does not know was asked for
};

// Why a failed update failed, as far as running it again from the start goes.
enum class FailureCause : uint8_t {
  None,
  Port,     // the port was not there, would not open, or refused its settings
  Line,     // the line failed: a time-out, a reception or transmission error, a
            // wrong echo; whether the unit took the last command is not known
  Refused,  // the unit answered a command with a refusal (NACK)
  Host,     // this side's own fault: no memory, a frame too large, an unknown step
};

struct UpdateOutcome {
  UpdateResult result = UpdateResult::None;
  FailedLayer layer = FailedLayer::None;  // with Failed
  FailureCause cause = FailureCause::None;  // with Failed
  std::string errorText;                  // with Failed: the error line as the log has it
  int osError = 0;                        // with SerialOpen: errno of the failed open, else 0
  std::string device;                     // with osError: the device node that would not open
  int32_t unitType = 0;                   // the variant the update works on (UnitType)
  bool buildRead = false;                 // the unit told its build:
  uint32_t build = 0;                     //   this one,
  bool buildExpected = false;             //   and it is the one the carried images are
  bool programmed = false;                // this update erased and wrote the flash
};

enum class UpdatePhase : uint8_t { None, Check, Erase, Program, Verify };

// The phase "Continue" begins after an update stopped with this outcome:
// None where nothing is offered.
inline UpdatePhase OfferedPhase(const UpdateOutcome& outcome) {
  if (outcome.result == UpdateResult::ProgrammingOffered) return UpdatePhase::Program;
  if (outcome.result == UpdateResult::VerificationOffered) return UpdatePhase::Verify;
  return UpdatePhase::None;
}

// The step that runs, or the last one that ran. Erase counts the words of the
// sectors erased; the phase and its counts stay when a step stops.
struct UpdateProgress {
  UpdatePhase phase = UpdatePhase::None;
  uint32_t wordsDone = 0;
  uint32_t wordsTotal = 0;  // 0 where the phase has no count (Check)
};

// What the engine changed, as its listener is told.
enum class StatusChange : uint8_t { Begin, Resume, Build, Programmed, Stop, Fail, Phase, Words };

class UpdateStatus {
 public:
  // Called on the engine's thread after every change, outside the lock, so
  // that a front end sees each step begin and end in order (none is lost
  // between two samples). Set it before the update starts.
  void SetListener(std::function<void(StatusChange)> listener) { listener_ = std::move(listener); }

  UpdateOutcome Outcome() const;
  UpdateProgress Progress() const;

  // The engine's side.
  void Begin(int32_t unitType);  // a new update: everything of the last one goes
  void Resume();                 // "Continue": running again, the facts so far kept
  void SetBuild(uint32_t build, bool expected);
  void SetProgrammed();
  void Stop(UpdateResult result);
  void Fail(FailedLayer layer, FailureCause cause, const char* text, int osError, const std::string& device);
  void EnterPhase(UpdatePhase phase, uint32_t wordsTotal);
  void SetWordsDone(uint32_t words);

 private:
  void Tell(StatusChange change) const {
    if (listener_) listener_(change);
  }

  std::function<void(StatusChange)> listener_;
  mutable std::mutex mutex_;
  UpdateOutcome outcome_;
  UpdateProgress progress_;
};
