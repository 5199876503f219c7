// Simulated units entered as ports, the way the programmer's discovery finds them.
#include <gtest/gtest.h>

#include "platform/port_names.h"
#include "product/unit_variants.h"
#include "sim/demo_units.h"
#include "sim/unit_model.h"
#include "tests/support/sim_host.h"

namespace {

// The result points into the caller's vector, so that vector has to outlive it; null means no port
// has this number.
const platform::AddedPort* FindPort(const std::vector<platform::AddedPort>& ports, uint16_t number) {
  for (const platform::AddedPort& port : ports) {
    if (port.number == number) return &port;
  }
  return nullptr;
}

TEST(AttachedUnit, IsAPortWithItsVariantsIdentifiersWhileItLives) {
  // The list of added ports is shared by the whole process. Ports left by another test would break
  // the check for an empty list at the end.
  platform::ClearAddedPorts();
  // Declared outside the loop so that the last unit's number can still be looked up after that
  // unit is gone.
  uint16_t number = 0;
  for (const kqsim::Variant variant : {kqsim::Variant::Ferro, kqsim::Variant::Lumen}) {
    kqsim::Options options;
    options.variant = variant;
    kqsim::AttachedUnit unit(options);
    EXPECT_EQ(unit.PortNumber(), 0);
    std::string error;
    ASSERT_TRUE(unit.Start(&error)) << error;
    number = unit.PortNumber();
    EXPECT_GE(number, platform::kFirstAddedPort);
    // Kept in a named vector because FindPort returns a pointer into it.
    const std::vector<platform::AddedPort> ports = platform::AddedPorts();
    const platform::AddedPort* port = FindPort(ports, number);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->path, unit.Host().Path());
    EXPECT_EQ(port->vid, UNIT_VID);
    EXPECT_EQ(port->pid, variant == kqsim::Variant::Ferro ? kVariantFerro.productId : kVariantLumen.productId);
    EXPECT_EQ(platform::PortDevicePath(number), unit.Host().Path());
    EXPECT_FALSE(unit.Start(&error));  // once only

    // Opens the path found through the port number, not the one the unit reports, so the lookup
    // itself is shown to lead to a unit that answers.
    kqtest::PtyClient client(platform::PortDevicePath(number));
    uint16_t status = 0;
    EXPECT_TRUE(kqtest::HostSide(client).ReadWord(0, &status));
  }
  // Each unit is local to the loop body, so both have been destroyed by now and must have taken
  // their ports with them.
  EXPECT_TRUE(platform::AddedPorts().empty());
  EXPECT_EQ(platform::PortDevicePath(number), "");
}

TEST(DemoUnits, AFerroThatWantsProgrammingAndACurrentLumen) {
  platform::ClearAddedPorts();
  {
    kqsim::DemoUnits demo;
    std::string error;
    ASSERT_TRUE(demo.Start(&error)) << error;
    EXPECT_NE(demo.Ferro().PortNumber(), demo.Lumen().PortNumber());
    const std::vector<platform::AddedPort> ports = platform::AddedPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(FindPort(ports, demo.Ferro().PortNumber())->pid, kVariantFerro.productId);
    EXPECT_EQ(FindPort(ports, demo.Lumen().PortNumber())->pid, kVariantLumen.productId);

    // These references point into units that demo owns, so they are used only inside this block.
    kqsim::UnitModel& ferro = demo.Ferro().Host().Model();
    kqsim::UnitModel& lumen = demo.Lumen().Host().Model();
    EXPECT_EQ(ferro.MemoryWord(kqsim::kBuildAddress), 12);
    EXPECT_EQ(lumen.MemoryWord(kqsim::kBuildAddress), 13);
    EXPECT_EQ(ferro.FlashWord(0), 0xFFFF);
    EXPECT_EQ(ferro.FlashWord(9), 0xFFFF);
    const std::vector<uint16_t> image = kqsim::VariantImage(kqsim::Variant::Lumen);
    EXPECT_EQ(lumen.FlashWord(9), image[9]);
    // The last word of the image, together with word 9, shows that the flash holds the image near
    // its start and at its very end.
    EXPECT_EQ(lumen.FlashWord(static_cast<uint32_t>(image.size() - 1)), image.back());
  }
  EXPECT_TRUE(platform::AddedPorts().empty());
}

}  // namespace
