/*
 * Sends stored unit records to the line's database from a background thread, in batches, and marks
 * each batch in the store once it is inserted. Callers only signal: Wake reports news, Drain waits
 * for the outbox to empty, Stop ends the thread. Under one mutex, wake_ holds news not yet looked
 * at, idle_ says the last look left nothing to send, and down_ says sending is failing; changed_
 * announces changes to them.
 */
#include "cli/records/forwarder.h"

#include <algorithm>

#include "cli/outputs/json_events.h"
#include "cli/records/url_redaction.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// Records sent in one transaction.
constexpr size_t kBatch = 500;
// The pause after a failure grows from the first to the longest.
constexpr std::chrono::milliseconds kFirstPause{1000};
constexpr std::chrono::milliseconds kLongestPause{15000};
// Without news, the outbox is looked at this often (another process may
// share the store).
constexpr std::chrono::milliseconds kLook{30000};

}  // namespace

Forwarder::Forwarder(LocalStore& store, std::string url, ForwarderCalls calls)
    : store_(store), url_(std::move(url)), calls_(std::move(calls)) {}

void Forwarder::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
}

// Call it once the record is in the store. Clearing idle_ in the same step makes a Drain that
// follows wait for the new record.
void Forwarder::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = true;
  idle_ = false;
  changed_.notify_all();
}

void Forwarder::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a thread about to wait cannot miss the notification.
    stop_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

// Gives up early when sending is failing or stopped, not just at the limit. The answer comes from
// the store's own count, not from the flags; waiting is -1 when that count cannot be read.
bool Forwarder::Drain(std::chrono::milliseconds limit, int64_t& waiting) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return (idle_ && !wake_) || down_ || stop_; });
  }
  std::string error;
  if (!store_.CountUnforwarded(waiting, error)) waiting = -1;
  return waiting == 0;
}

void Forwarder::Loop() {
  while (!stop_) {
    size_t sent = 0;
    std::string error;
    if (!SendBatch(sent, error)) {
      if (stop_) break;
      Failed(error);
      Pause(pause_);
      continue;
    }
    Succeeded(sent);
    // With 1200 records the batches are 500, 500 and 200, and only the last gets past here.
    if (sent == kBatch) continue;  // more may wait
    std::unique_lock<std::mutex> lock(mutex_);
    // News that came during the batch skips the wait.
    if (!wake_) {
      idle_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, kLook, [this] { return wake_ || stop_.load(); });
    }
    wake_ = false;
  }
}

bool Forwarder::SendBatch(size_t& sent, std::string& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the store is read: a record added after the read sets it again, and the loop
    // looks once more.
    wake_ = false;
  }
  std::vector<UnitRecord> records;
  if (!store_.Unforwarded(kBatch, records, error)) {
    error = "the records file cannot be read: " + error;
    return false;
  }
  sent = records.size();
  if (records.empty()) return true;
  if (!database_.Connected() && !database_.Connect(url_, error)) return false;
  if (!database_.Insert(records, error)) return false;
  std::vector<int64_t> ids;
  for (const UnitRecord& record : records) ids.push_back(record.id);
  // Killed before this, the records go again at the next start: the line's
  // database keeps each once.
  if (!store_.MarkForwarded(ids, error)) {
    error = "the records file cannot be written: " + error;
    return false;
  }
  return true;
}

void Forwarder::Failed(const std::string& error) {
  bool say = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Successive failures pause 1, 2, 4, 8 and then 15 seconds, until a success resets the pause.
    pause_ = pause_.count() == 0 ? kFirstPause : std::min(pause_ * 2, kLongestPause);
    // Only the first failure of a row is reported, and outside the lock.
    say = !down_;
    down_ = true;
    changed_.notify_all();
  }
  if (!say) return;
  const std::string database = RedactedUrl(url_);
  if (calls_.notice) {
    calls_.notice("kq-flash-cli: the records are not forwarded to " + platform::TerminalLine(database) + ": " +
                  platform::TerminalLine(error) +
                  "; units go on being updated and recorded here, and forwarding is tried again\n");
  }
  if (calls_.event) {
    calls_.event({{"version", kJsonVersion}, {"event", "records_forwarding"}, {"state", "failing"},
                  {"database", database}, {"error", error}});
  }
}

void Forwarder::Succeeded(size_t sent) {
  bool back = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pause_ = std::chrono::milliseconds{0};
    // An empty outbox succeeds without touching the database, so only records actually sent show
    // that it is back.
    back = down_ && sent > 0;
    if (back) down_ = false;
  }
  if (!back) return;
  const std::string database = RedactedUrl(url_);
  if (calls_.notice) {
    calls_.notice("kq-flash-cli: the records are forwarded to " + platform::TerminalLine(database) + " again\n");
  }
  if (calls_.event) {
    calls_.event({{"version", kJsonVersion}, {"event", "records_forwarding"}, {"state", "resumed"},
                  {"database", database}, {"error", nullptr}});
  }
}

// Wake does not shorten this pause; only stop_ does.
void Forwarder::Pause(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, time, [this] { return stop_.load(); });
}

}  // namespace kqcli
