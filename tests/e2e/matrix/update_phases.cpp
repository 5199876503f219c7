/*
 * Turns the exchange log of a clean update into the list of places where faults can be injected.
 * Mailbox commands are picked out by code, flash reads are split into two groups around the first
 * erase, and a table then chooses one command per phase by its position. Each choice becomes a
 * Phase whose targets carry frame numbers, with 0 marking a count that does not apply there.
 */
#include "update_phases.h"

namespace matrix {
namespace {

constexpr uint16_t kBuildRead = 0x4000;
constexpr uint16_t kRegister35 = 0x4400;
constexpr uint16_t kErase = 0x5102;
constexpr uint16_t kFlashWrite = 0x3100;
constexpr uint16_t kFlashRead = 0x4100;

// The flash reads before the first erase read the tag words; those after
// the first write verify.
std::vector<e2e::MailboxCommand> FlashReads(const e2e::ExchangeLog& log, bool beforeErase) {
  const std::vector<e2e::MailboxCommand> erases = e2e::CommandsWithCode(log, kErase);
  // Without an erase this is 0, so no read counts as before it and all land in the verify group.
  const uint32_t firstErase = erases.empty() ? 0 : erases.front().number;
  std::vector<e2e::MailboxCommand> found;
  for (const e2e::MailboxCommand& c : e2e::CommandsWithCode(log, kFlashRead)) {
    if ((c.number < firstErase) == beforeErase) found.push_back(c);
  }
  return found;
}

// The answer comes first because a fault counted in commands is aimed only at the first target.
// The cycle stays 0, which rules out faults counted in link-test cycles.
Phase CommandPhase(const char* name, const e2e::MailboxCommand& c) {
  return {name,
          {{"answer", c.answer},
           {"request", c.request},
           {"request complete", c.complete},
           {"poll", c.poll},
           {"release", c.release}},
          c.number,
          0};
}

}  // namespace

bool FindPhases(const e2e::ExchangeLog& log, std::vector<Phase>* phases, std::string* error) {
  constexpr uint32_t kCycle = 10;
  if (log.echoReads.size() < kCycle) {
    *error = "the reference run has no link test";
    return false;
  }
  const e2e::Spot echo = log.echoReads[kCycle - 1];
  // The two words are taken as the frames just before the read-back: read-back 30 gives 29 and 28.
  // Their read-frame count of 0 keeps read-only faults off them.
  phases->push_back({"link test",
                     {{"read-back", echo}, {"loopback word", {echo.frame - 1, 0}}, {"test word", {echo.frame - 2, 0}}},
                     0,
                     kCycle});
  const std::vector<e2e::MailboxCommand> tagReads = FlashReads(log, true);
  const std::vector<e2e::MailboxCommand> verifyReads = FlashReads(log, false);
  const std::vector<e2e::MailboxCommand> writes = e2e::CommandsWithCode(log, kFlashWrite);
  struct Pickup {
    const char* name;
    std::vector<e2e::MailboxCommand> found;
    int which;  // index among the commands; -1 the middle, -2 the last
    bool always = true;  // every update has it
  };
  const Pickup pickups[] = {
      {"build read", e2e::CommandsWithCode(log, kBuildRead), 0},
      {"tag read", tagReads, 0, false},
      {"register 35", e2e::CommandsWithCode(log, kRegister35), 0},
      {"erase", e2e::CommandsWithCode(log, kErase), 2},
      {"first write block", writes, 0},
      {"middle write block", writes, -1},
      {"last write block", writes, -2},
      {"first verify block", verifyReads, 0},
      {"middle verify block", verifyReads, -1},
      {"last verify block", verifyReads, -2},
  };
  for (const Pickup& p : pickups) {
    // With five commands found, the middle is index 2 and the last index 4. For an empty list the
    // last wraps to a huge value, so emptiness is tested before the index is used.
    const size_t index = p.which == -1   ? p.found.size() / 2
                         : p.which == -2 ? p.found.size() - 1
                                         : static_cast<size_t>(p.which);
    if (p.found.empty() || index >= p.found.size()) {
      if (!p.always) continue;
      *error = std::string("the reference run has no ") + p.name;
      return false;
    }
    phases->push_back(CommandPhase(p.name, p.found[index]));
  }
  return true;
}

// The pointer refers into the caller's vector and dangles once that vector reallocates or goes
// away.
const Phase* PhaseNamed(const std::vector<Phase>& phases, const std::string& name) {
  for (const Phase& phase : phases) {
    if (phase.name == name) return &phase;
  }
  return nullptr;
}

}  // namespace matrix
