/*
 * Keeps one outcome and one progress record behind a single mutex. Each writer changes its fields
 * in an inner block and calls the listener once that block has released the lock. A listener can
 * therefore call Outcome or Progress at once; with the non-recursive mutex still held, that would
 * deadlock.
 */
#include "engine/update_status.h"

UpdateOutcome UpdateStatus::Outcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

UpdateProgress UpdateStatus::Progress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

void UpdateStatus::Begin(int32_t unitType) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = UpdateOutcome{};
    outcome_.result = UpdateResult::Running;
    outcome_.unitType = unitType;
    progress_ = UpdateProgress{};
  }
  Tell(StatusChange::Begin);
}

// Leaves progress_ alone, so the finished phase stays visible until EnterPhase.
void UpdateStatus::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.result = UpdateResult::Running;
  }
  Tell(StatusChange::Resume);
}

void UpdateStatus::SetBuild(uint32_t build, bool expected) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.buildRead = true;
    outcome_.build = build;
    outcome_.buildExpected = expected;
  }
  Tell(StatusChange::Build);
}

void UpdateStatus::SetProgrammed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.programmed = true;
  }
  Tell(StatusChange::Programmed);
}

void UpdateStatus::Stop(UpdateResult result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.result = result;
  }
  Tell(StatusChange::Stop);
}

// progress_ is untouched and still shows how far the failed step got.
void UpdateStatus::Fail(FailedLayer layer, FailureCause cause, const char* text, int osError,
                        const std::string& device) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.result = UpdateResult::Failed;
    outcome_.layer = layer;
    outcome_.cause = cause;
    // A std::string must not be assigned a null pointer.
    outcome_.errorText = text != nullptr ? text : "";
    outcome_.osError = osError;
    outcome_.device = osError != 0 ? device : std::string();
  }
  Tell(StatusChange::Fail);
}

void UpdateStatus::EnterPhase(UpdatePhase phase, uint32_t wordsTotal) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaced whole, so no reader pairs an old count with a new total.
    progress_ = UpdateProgress{phase, 0, wordsTotal};
  }
  Tell(StatusChange::Phase);
}

// Takes a running total, not an increment: 128 then 256 leaves 256.
void UpdateStatus::SetWordsDone(uint32_t words) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.wordsDone = words;
  }
  Tell(StatusChange::Words);
}
