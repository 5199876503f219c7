/*
 * Joins a simulated unit's pseudo-terminal to a port entry; port_ becomes nonzero only once both
 * exist, which blocks a second Start and tells the destructor to remove the entry.
 */
#include "sim/attached_unit.h"

#include "platform/port_names.h"
#include "product/unit_variants.h"

namespace kqsim {

AttachedUnit::AttachedUnit(const Options& options, std::string serial)
    : variant_(options.variant), serial_(std::move(serial)), host_(options) {}

AttachedUnit::~AttachedUnit() {
  // Runs before the members are destroyed, so the entry goes while host_ still exists.
  if (port_ != 0) platform::RemovePort(port_);
}

bool AttachedUnit::Start(std::string* error) {
  if (port_ != 0) {
    if (error) *error = "the simulated unit was started already";
    return false;
  }
  if (!host_.Start(error)) return false;
  port_ = platform::AddPort(host_.Path(), UNIT_VID, VariantEntry(variant_).productId, serial_);
  if (port_ == 0) {
    host_.Stop();
    if (error) *error = "no free port number for the simulated unit";
    return false;
  }
  return true;
}

}  // namespace kqsim
