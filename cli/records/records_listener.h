#pragma once
// A job's listener that keeps its unit's record in the station's store,
// committed before the unit's end is told to those after it. As with the
// audit line, a record that cannot be written fails the unit's run, saying so.
#include <functional>
#include <string>

#include "cli/job/unit_listener.h"
#include "cli/records/local_store.h"

namespace kqcli {

class RecordsListener : public UnitListener {
 public:
  // stamp: the run id and station (time and host come with each end);
  // added: told after each record committed (the forwarding wakes up).
  RecordsListener(LocalStore& store, RecordStamp stamp, std::function<void(const std::string& text)> notices,
                  std::function<void()> added)
      : store_(store), stamp_(std::move(stamp)), notices_(std::move(notices)), added_(std::move(added)) {}
  void Finished(const UnitEntry& unit, UnitEnd& end) override;

 private:
  LocalStore& store_;
  const RecordStamp stamp_;
  std::function<void(const std::string& text)> notices_;
  std::function<void()> added_;
};

}  // namespace kqcli
