// One unit job against simulated units served in this process: what its
// listeners are told, a job run again, the end of a failure while the flash
// is written, and an interruption from another thread.
#include "cli/unit_job.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/console_pane.h"
#include "sim/attached_unit.h"
#include "tests/support/fresh_engine_state.h"

namespace {

// What a listener was told, in short.
class Recorder : public kqcli::UnitListener {
 public:
  explicit Recorder(std::vector<std::string>& told) : told_(told) {}
  void Began(const kqcli::UnitEntry& unit) override { told_.push_back("began " + unit.label); }
  void Changed(StatusChange, const UpdateOutcome&, const UpdateProgress&) override { ++changes; }
  void Finished(const kqcli::UnitEntry& unit, kqcli::UnitRunEnd& end) override {
    told_.push_back("finished " + unit.label + " " + std::to_string(end.exitCode));
  }
  static inline std::atomic<int> changes{0};

 private:
  std::vector<std::string>& told_;
};

class Job : public ::testing::Test {
 protected:
  // A simulated unit whose bridge reports this serial number; the job's
  // target is it, or with discover the variant's unit that discovery takes.
  void Serve(const kqsim::Options& options, const std::string& serial) {
    unit_ = std::make_unique<kqsim::AttachedUnit>(options, serial);
    std::string error;
    ASSERT_TRUE(unit_->Start(&error)) << error;
  }
  std::unique_ptr<kqcli::UnitJob> Make(const kqcli::UnitRules& rules, bool discover = false) {
    fresh_.reset();  // views end in the reverse order they began
    fresh_ = std::make_unique<testsupport::FreshEngineState>();  // a new log on this thread
    kqcli::UnitTarget target;
    const std::vector<kqcli::UnitEntry> units = kqcli::ListUnits(0, false);
    EXPECT_EQ(units.size(), 1u);
    if (discover) {
      target.variant = UnitFerro;
      target.attached = units;
    } else if (!units.empty()) {
      target.unit = units.front();
    }
    kqcli::UnitJob::Outputs outputs;
    outputs.log = &log_;
    outputs.notices = [this](const std::string& text) { notices += text; };
    auto job = std::make_unique<kqcli::UnitJob>(target, rules, outputs);
    job->Listen(std::make_unique<Recorder>(told));
    return job;
  }

  std::unique_ptr<testsupport::FreshEngineState> fresh_;  // no unit of this machine takes part
  std::unique_ptr<kqsim::AttachedUnit> unit_;
  kqcli::ConsolePane log_{-1};
  std::vector<std::string> told;
  std::string notices;
};

kqsim::Options Old() {
  kqsim::Options options;
  options.flash = kqsim::FlashStart::Blank;
  options.build = 12;
  return options;
}

TEST_F(Job, TellsItsListenersOnceARunAndRunsAgain) {
  Serve(Old(), "JOB-1");
  kqcli::UnitRules check;
  check.stopAtFirstOffer = true;
  for (const bool discover : {false, true}) {
    SCOPED_TRACE(discover ? "found by discovery" : "known before");
    told.clear();
    notices.clear();
    Recorder::changes = 0;
    auto job = Make(check, discover);
    for (int run = 0; run < 2; ++run) {
      const kqcli::UnitRunEnd end = job->Run();
      EXPECT_EQ(end.exitCode, 2);
      EXPECT_EQ(end.phase, UpdatePhase::Check);
      EXPECT_FALSE(end.flashIncomplete);
      kqcli::UnitRunEnd ended;
      ASSERT_TRUE(job->Ended(ended));
      EXPECT_EQ(ended.exitCode, 2);
    }
    EXPECT_EQ(told, (std::vector<std::string>{"began JOB-1", "finished JOB-1 2", "began JOB-1", "finished JOB-1 2"}));
    EXPECT_GT(Recorder::changes, 4);
    const std::string line =
        "kq-flash-cli: the unit runs build 12, not the expected one: it needs programming, which this run did not do "
        "(--check)\n";
    EXPECT_EQ(notices, line + line);
    EXPECT_EQ(job->Unit().label, "JOB-1");
    kqcli::UnitRunEnd after;
    EXPECT_FALSE(job->Interrupt(130, after)) << "the run had ended";
  }
}

// A failure in the programming step: before the erase the flash is whole;
// once it is erased or written, the end says it is incomplete and which
// command finishes it, and standard error says so too.
TEST_F(Job, AFailureWhileTheFlashIsWrittenLeavesItIncomplete) {
  struct Case {
    uint32_t nack;  // the mailbox command refused: two in the check, two for
                    // control register 35, six sector erases, then the blocks
    bool incomplete;
  };
  kqcli::UnitRules yes;
  yes.programming = kqcli::Programming::Take;
  for (const Case& c : {Case{3, false}, Case{16, true}}) {
    SCOPED_TRACE(c.nack);
    kqsim::Options options = Old();
    options.faults.nackOnCommand = c.nack;
    Serve(options, "JOB-2");
    notices.clear();
    const kqcli::UnitRunEnd end = Make(yes)->Run();
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(end.phase, UpdatePhase::Program);
    EXPECT_EQ(end.error, "*** Error (OKQ) *** : Risc cmd NACK response recieved ***");
    EXPECT_EQ(end.flashIncomplete, c.incomplete);
    EXPECT_EQ(end.finishCommand, c.incomplete ? "kq-flash-cli --serial JOB-2 --yes" : "");
    EXPECT_EQ(notices.find("the update failed while the unit's flash was being programmed") != std::string::npos,
              c.incomplete)
        << notices;
  }
}

// A stop request while the flash is erased: the listeners learn of the
// interruption once, with the process's status, and of nothing after it.
TEST_F(Job, AnInterruptionIsTheLastThingItsListenersHear) {
  kqsim::Options options = Old();
  options.faults.eraseMs = 100;
  options.faults.nackOnCommand = 16;  // and the run ends soon after
  Serve(options, "JOB-3");
  kqcli::UnitRules yes;
  yes.programming = kqcli::Programming::Take;
  auto job = Make(yes);
  kqcli::UnitRunEnd stopped;
  std::atomic<bool> interrupted{false};
  std::thread stopper([&] {
    while (job->Progress().phase != UpdatePhase::Erase) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    interrupted = job->Interrupt(143, stopped);
  });
  const kqcli::UnitRunEnd ran = job->Run();
  stopper.join();
  ASSERT_TRUE(interrupted);
  EXPECT_TRUE(stopped.interrupted);
  EXPECT_EQ(stopped.exitCode, 143);
  EXPECT_EQ(stopped.phase, UpdatePhase::Erase);
  EXPECT_TRUE(stopped.flashIncomplete);
  EXPECT_EQ(stopped.finishCommand, "kq-flash-cli --serial JOB-3 --yes");
  EXPECT_EQ(ran.exitCode, 1) << "the run itself went on to its own end";
  EXPECT_EQ(told, (std::vector<std::string>{"began JOB-3", "finished JOB-3 143"}));
  EXPECT_EQ(notices, "") << "nothing is noted after the interruption";
  kqcli::UnitRunEnd ended;
  ASSERT_TRUE(job->Ended(ended));
  EXPECT_TRUE(ended.interrupted);
}

}  // namespace
