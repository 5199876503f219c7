// One unit job against simulated units served in this process: what its
// listeners are told, a job run again, the end of a failure while the flash
// is written, a failure on the line run again from the start, and an
// interruption from another thread.
#include "cli/job/unit_job.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/job/rack.h"
#include "cli/outputs/console_pane.h"
#include "cli/outputs/notes.h"
#include "product/variant_choice.h"
#include "sim/attached_unit.h"
#include "tests/support/fresh_engine_state.h"

namespace {

// What a listener was told, in short.
class Recorder : public kqcli::UnitListener {
 public:
  explicit Recorder(std::vector<std::string>& told) : told_(told) {}
  void Began(const kqcli::UnitEntry& unit) override { told_.push_back("began " + unit.label); }
  void Changed(StatusChange, const UpdateOutcome&, const UpdateProgress&) override { ++changes; }
  void Finished(const kqcli::UnitEntry& unit, kqcli::UnitEnd& end) override {
    told_.push_back("finished " + unit.label + " " + std::to_string(end.status) + (end.retried ? " again" : ""));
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
  std::unique_ptr<kqcli::UnitJob> Make(const kqcli::UnitRules& rules, bool discover = false,
                                       std::function<bool()> unplugged = {}) {
    fresh_.reset();  // views end in the reverse order they began
    fresh_ = std::make_unique<kqtest::FreshEngineState>();  // a new log on this thread
    kqcli::UnitTarget target;
    const std::vector<kqcli::UnitEntry> units = kqcli::ListUnits(VariantChoice::Either(), false);
    EXPECT_EQ(units.size(), 1u);
    if (discover) {
      target.variant = VariantChoice::Of(kVariantFerro);
      target.attached = units;
    } else if (!units.empty()) {
      target.unit = units.front();
    }
    kqcli::JobOutputs outputs;
    outputs.log = &log_;
    outputs.notices = [this](const std::string& text) { notices += text; };
    outputs.unplugged = std::move(unplugged);
    outputs.endNote = [](const kqcli::UnitEnd& end) { return kqcli::EndNote(end); };
    auto job = std::make_unique<kqcli::UnitJob>(target, rules, outputs);
    job->Listen(std::make_unique<Recorder>(told));
    return job;
  }

  std::unique_ptr<kqtest::FreshEngineState> fresh_;  // no unit of this machine takes part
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
      const kqcli::UnitEnd end = job->Run();
      EXPECT_EQ(end.status, 2);
      EXPECT_EQ(end.phase, UpdatePhase::Check);
      EXPECT_FALSE(end.flashIncomplete);
      kqcli::UnitEnd ended;
      ASSERT_TRUE(job->Ended(ended));
      EXPECT_EQ(ended.status, 2);
    }
    EXPECT_EQ(told, (std::vector<std::string>{"began JOB-1", "finished JOB-1 2", "began JOB-1", "finished JOB-1 2"}));
    EXPECT_GT(Recorder::changes, 4);
    const std::string line =
        "kq-flash-cli: the unit runs build 12, not the expected one: it needs programming, which this run did not do "
        "(--check)\n";
    EXPECT_EQ(notices, line + line);
    EXPECT_EQ(job->Unit().label, "JOB-1");
    kqcli::UnitEnd after;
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
    const kqcli::UnitEnd end = Make(yes)->Run();
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.phase, UpdatePhase::Program);
    EXPECT_EQ(end.error, "*** Error (OKQ) *** : Risc cmd NACK response recieved ***");
    EXPECT_EQ(end.flashIncomplete, c.incomplete);
    EXPECT_EQ(end.finishCommand, c.incomplete ? "kq-flash-cli --serial JOB-2 --yes" : "");
    EXPECT_EQ(notices.find("the update failed while the unit's flash was being programmed") != std::string::npos,
              c.incomplete)
        << notices;
  }
}

// --retry: a run that failed on the line runs again from the start, each
// attempt told to the listeners; a refusal, a unit that was unplugged, or
// no retry left ends the job.
TEST_F(Job, AFailureOnTheLineRunsAgainFromTheStart) {
  struct Case {
    const char* name;
    uint32_t shortReply;  // the read frame answered short (a time-out, once, in the link test)
    uint32_t nack;        // the mailbox command refused (1: the build read)
    int retries;
    bool unplugged;
    std::vector<std::string> told;
    const char* error;  // of the last attempt
  };
  const Case cases[] = {
      {"timed out once", 10, 0, 1, false, {"began JOB-4", "finished JOB-4 1 again", "began JOB-4", "finished JOB-4 2"}, ""},
      {"no retry left", 10, 0, 0, false, {"began JOB-4", "finished JOB-4 1"},
       "*** Error (SER) *** : TIMEOUT during data reception "},
      {"refused", 0, 1, 2, false, {"began JOB-4", "finished JOB-4 1"},
       "*** Error (OKQ) *** : Risc cmd NACK response recieved ***"},
      {"unplugged", 10, 0, 2, true, {"began JOB-4", "finished JOB-4 1"}, "removed during the check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kqsim::Options options = Old();
    options.faults.shortReplyOnRead = c.shortReply;
    options.faults.nackOnCommand = c.nack;
    Serve(options, "JOB-4");
    told.clear();
    notices.clear();
    kqcli::UnitRules rules;  // --check: enough to see each attempt end
    rules.stopAtFirstOffer = true;
    rules.retries = c.retries;
    const kqcli::UnitEnd end = Make(rules, false, [&c] { return c.unplugged; })->Run();
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(end.error, c.error);
    EXPECT_EQ(end.attempt, static_cast<int>(c.told.size() / 2));
    EXPECT_FALSE(end.retried);
    EXPECT_EQ(end.removed, c.unplugged);
    const bool again = c.told.size() > 2;
    EXPECT_EQ(notices.find("running it again from the start, attempt 2 of 2\n") != std::string::npos, again)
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
  kqcli::UnitEnd stopped;
  std::atomic<bool> interrupted{false};
  std::thread stopper([&] {
    while (job->Progress().phase != UpdatePhase::Erase) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    interrupted = job->Interrupt(143, stopped);
  });
  const kqcli::UnitEnd ran = job->Run();
  stopper.join();
  ASSERT_TRUE(interrupted);
  EXPECT_TRUE(stopped.interrupted);
  EXPECT_EQ(stopped.status, 143);
  EXPECT_EQ(stopped.phase, UpdatePhase::Erase);
  EXPECT_TRUE(stopped.flashIncomplete);
  EXPECT_EQ(stopped.finishCommand, "kq-flash-cli --serial JOB-3 --yes");
  EXPECT_EQ(ran.status, 1) << "the run itself went on to its own end";
  EXPECT_EQ(told, (std::vector<std::string>{"began JOB-3", "finished JOB-3 143"}));
  EXPECT_EQ(notices, "") << "nothing is noted after the interruption";
  kqcli::UnitEnd ended;
  ASSERT_TRUE(job->Ended(ended));
  EXPECT_TRUE(ended.interrupted);
}

// A rack that goes on for long (a station) lets a job go once its thread
// has returned: its owner hears of it first, and the rack keeps nothing.
TEST_F(Job, ARackLetsAJobGoOnceItsThreadReturned) {
  Serve(Old(), "JOB-4");
  auto job = Make(kqcli::UnitRules{});  // programming offered and declined: a short run
  const kqcli::UnitJob* started = job.get();
  kqcli::Rack rack;
  rack.Start(std::make_unique<kqcli::ConsolePane>(-1), std::move(job));
  std::vector<const kqcli::UnitJob*> forgotten;
  for (int tries = 0; tries < 1000 && forgotten.empty(); ++tries) {
    rack.Reap([&](const kqcli::UnitJob& gone) { forgotten.push_back(&gone); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(forgotten, std::vector<const kqcli::UnitJob*>{started});
  EXPECT_TRUE(rack.Ended().empty());
  rack.Reap([&](const kqcli::UnitJob&) { ADD_FAILURE() << "a job let go twice"; });
  EXPECT_EQ(told.back().rfind("finished JOB-4 ", 0), 0u);
}

}  // namespace
