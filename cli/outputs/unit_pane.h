#pragma once
// The log pane of one unit among several: a line goes out only once it is
// complete (the next line begins, or the run ends), whole and marked with
// the unit, so that the lines of units running at once never mix. The
// results and dots appended to a line go out with it.
#include <string>

#include "cli/job/log_pane.h"
#include "cli/outputs/shared_output.h"
#include "cli/units/unit_list.h"
#include "platform/text_pane.h"

namespace kqcli {

// Display bound of a unit's label in its mark and the lines that name it.
constexpr size_t kMarkColumns = 40;

// A unit's mark on the lines of several: its label, escaped and bounded.
std::string Mark(const UnitEntry& unit);

class UnitPane : public LogPane {
 public:
  // mark: what goes before each line (already made safe for a terminal).
  UnitPane(SharedOutput& output, std::string mark) : output_(output), mark_(std::move(mark)) {}

  void AddLine(const char* text) override;
  int32_t CaretPosition() const override { return model_.CaretPosition(); }
  void PlaceCaret(int32_t position) override { model_.PlaceCaret(position); }
  void SetSelectionLength(int32_t length) override { model_.SetSelectionLength(length); }
  void ReplaceSelection(const char* text) override { model_.ReplaceSelection(text); }
  void Clear() override;
  // Sends the last line, if it has not gone out yet.
  void EndLine() override;

 private:
  platform::MemoryTextPane model_;
  SharedOutput& output_;
  std::string mark_;
  bool pending_ = false;  // the model's last line has not gone out
};

}  // namespace kqcli
