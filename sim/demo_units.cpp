/*
 * Pairs a Ferro unit that needs programming with a Lumen unit that is up to date, and starts them
 * in that order.
 */
#include "sim/demo_units.h"

namespace kqsim {

Options DemoUnitOptions(Variant variant, FlashStart flash, uint16_t build) {
  Options options;
  options.variant = variant;
  options.flash = flash;
  options.build = build;
  return options;
}

Options DemoUnits::FerroOptions() { return DemoUnitOptions(Variant::Ferro, FlashStart::Blank, 12); }
Options DemoUnits::LumenOptions() { return DemoUnitOptions(Variant::Lumen, FlashStart::Current, 13); }

DemoUnits::DemoUnits() : ferro_(FerroOptions(), "SIM-FERRO-1"), lumen_(LumenOptions(), "SIM-LUMEN-1") {}

bool DemoUnits::Start(std::string* error) {
  // Lumen is not started when Ferro fails.
  return ferro_.Start(error) && lumen_.Start(error);
}

}  // namespace kqsim
