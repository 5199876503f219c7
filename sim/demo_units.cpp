#include "sim/demo_units.h"

namespace kqsim {

Options DemoUnits::FerroOptions() {
  Options options;
  options.variant = Variant::Ferro;
  options.flash = FlashStart::Blank;
  options.build = 12;
  return options;
}

Options DemoUnits::LumenOptions() {
  Options options;
  options.variant = Variant::Lumen;
  options.flash = FlashStart::Current;
  options.build = 13;
  return options;
}

DemoUnits::DemoUnits() : ferro_(FerroOptions()), lumen_(LumenOptions()) {}

bool DemoUnits::Start(std::string* error) {
  return ferro_.Start(error) && lumen_.Start(error);
}

}  // namespace kqsim
