#pragma once
// The log pane of the console program: an in-memory pane whose text is
// mirrored to a file descriptor as it grows. Each line break goes out as a
// line feed only once a later line begins (or the line is ended on purpose),
// so that results and dots appended to the last line land on the same line;
// every piece is written at once, unbuffered.
#include <atomic>
#include <string>

#include "cli/job/log_pane.h"
#include "platform/text_pane.h"

namespace kqcli {

class ConsolePane : public LogPane {
 public:
  explicit ConsolePane(int fd) : fd_(fd) {}

  void AddLine(const char* text) override;
  int32_t CaretPosition() const override { return model_.CaretPosition(); }
  void PlaceCaret(int32_t position) override;
  void SetSelectionLength(int32_t length) override;
  void ReplaceSelection(const char* text) override;
  void Clear() override;

  // Writes the held-back line break of the last line, if any: before a
  // prompt, and at the end of the run.
  void EndLine() override;
  // On a terminal that standard error shares, writes the held-back line
  // break, or ends a line the log has not ended yet (whose own break, when
  // it comes, is then not written again).
  void BeforeNote() override;

  // True while the output stands inside a line (no line feed last). Safe to
  // read from another thread.
  bool LineOpen() const { return lineOpen_.load(); }
  int Fd() const { return fd_; }

  // The log as the window would hold it ("\r\n" line breaks).
  const std::string& Text() const { return model_.Text(); }
  // The log's last line, without its line break.
  std::string LastLine() const;

 private:
  // Brings the output up to the model; complete also sends the last line break.
  void Mirror(bool complete);
  void Emit(const std::string& modelText);
  void WriteAll(const char* data, size_t size);

  platform::MemoryTextPane model_;
  std::string mirrored_;  // the model text that the output reflects so far
  int fd_;
  bool failed_ = false;   // the output is gone (closed pipe): stop writing
  std::atomic<bool> lineOpen_{false};
  bool brokeForNote_ = false;  // a line feed went out that the log's next break stands for
};

}  // namespace kqcli
