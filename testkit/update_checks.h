#pragma once
// What a run of kq-flash-cli left, read back: the log's lines, its last
// one, whether it ends in an error, where it stopped, and whether a
// simulated unit's flash (its state file) holds the carried image. The
// checks of the fault matrix, and of anything else that must tell a true
// success from a false one.
#include <cstddef>
#include <string>
#include <vector>

#include "product/unit_variants.h"
#include "testkit/cli_process.h"

namespace kqtest {

// The log's last line after a whole update.
extern const char kEndLine[];

std::vector<std::string> Lines(const std::string& text);
std::string LastNonBlank(const std::string& out);
// An error text last, or the failed step's own lines ("  > ...") under the
// line that says ERROR.
bool ErrorLast(const std::string& out);
// Where a log stopped: its last step header and its last lines.
std::string Where(const std::string& out);
// The last count lines of a text, indented, for a failure report.
std::string Tail(const std::string& text, size_t count);

// Whether the flash kept in a kq-unit-sim state file equals the variant's
// carried image; why not in *why.
bool FlashHoldsTheImage(const std::string& statePath, std::string* why,
                        const UnitVariant& variant = kVariantFerro);

// What a whole update's end says, empty when it holds, else why not: exit 0
// only with the End line last and the flash holding the image, any other
// end exit 1 with an error line last.
std::string CheckUpdateEnd(const CliRun& run, const std::string& statePath);

}  // namespace kqtest
