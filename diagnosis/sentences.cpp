/*
 * Turns a finished diagnosis into one sentence for the user, reading only what the Diagnosis
 * already holds. CauseSentence is the entry point: it hands failures to open a port to
 * OpenSentence and picks the text for the other kinds itself.
 */
#include "diagnosis/sentences.h"

#include <cstdio>

namespace diagnosis {
namespace {

std::string UsbId(const UsbIds& ids) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", ids.vid, ids.pid);
  return text;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const array without
// it would be private to this file.
const char kDriverNotBoundSentence[] =
    "a unit's bridge is attached, but without a serial port: its driver is not bound (see the kernel's "
    "messages, dmesg)";

std::string CauseSentence(const Diagnosis& d) {
  // Open failures are taken out first, so the default below answers only for kinds that have no
  // sentence.
  if (IsOpenFailure(d.kind)) return OpenSentence(d);
  switch (d.kind) {
    case Kind::NoUnit: return NoUnitSentence(d);
    case Kind::DriverNotBound: return kDriverNotBoundSentence;
    case Kind::FlashIncomplete: return IncompleteFlashSentence(d);
    default: return "";
  }
}

std::string NoUnitSentence(const Diagnosis& d) {
  std::string ids;
  for (const UsbIds& entry : d.lookedFor) {
    // The list is empty only on the first pass, so " or " stands between entries and never leads.
    if (!ids.empty()) ids += " or ";
    ids += UsbId(entry) + " (" + entry.name + ")";
  }
  return "no KQ unit found: no USB device with the identifiers " + ids +
         " offers a serial port; USB serial bridges of other kinds attached: " +
         std::to_string(d.seen.census.otherBridges);
}

std::string IncompleteFlashSentence(const Diagnosis& d) {
  const char* doing = d.phase == UpdatePhase::Erase ? "erased" : "programmed";
  const char* how = d.stop == Stop::Interrupted ? "interrupted while"
                    : d.stop == Stop::Unplugged ? "unplugged while"
                                                : "the update failed while";
  return std::string(how) + " the unit's flash was being " + doing +
         ": the flash is now incomplete, and the unit will not start from it after a power cycle";
}

}  // namespace diagnosis
