// The programmer's handling of whatever a unit sends back, over the in-memory
// line of memory_serial_device.h. The first byte chooses what runs:
//   odd:  a whole update by the engine (Start, then Continue at each offer),
//         for variant A or B by its bit 1;
//   even: the unit commands one by one, with sizes from the next bytes (as
//         many as bits 1-4 say), the rest the line's script.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"
#include "images/images.h"
#include "memory_serial_device.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/registry_layout.h"
#include "platform/text_pane.h"
#include "product/unit_variants.h"

namespace {

void RunEngine(bool lumen) {
  platform::MemoryTextPane pane;
  ConsoleDriver driver;
  CZELKflash engine(&pane, driver.Handle());
  engine.SelectUnitType(lumen ? UnitLumen : UnitFerro);
  engine.SetCommand(Start);
  for (int offers = 0; offers < 3; ++offers) {
    uint32_t stop = 0;
    driver.RunUntilIdle(engine, [&stop](uint32_t message) {
      if (message == WM_FLASH_WAIT || message == WM_FLASH_DONE) stop = message;
    });
    if (stop != WM_FLASH_WAIT) return;
    engine.SetCommand(Continue);
  }
}

void RunCommand(CKQ16port& port, uint8_t op, uint8_t size) {
  static std::vector<uint32_t> values(600, 0x1234);
  static uint16_t words[516];
  static uint16_t block[16];
  const uint32_t n = size;
  switch (op % 9) {
    case 0: port.ReadMemory(static_cast<uint16_t>(0xFFC0 + size), values.data(), n % 130); break;
    case 1: port.ReadFlash(0xFF80u + size, values.data(), n * 2); break;
    case 2: port.WriteFlash(0x2FF00u + size, values.data(), n * 2); break;
    case 3: port.EraseSectors(EraseSectorTable, n % (kEraseSectorCount + 1)); break;
    case 4: port.ReadControlRegisters(35, values.data(), n % 40); break;
    case 5: port.WriteControlRegisters(0xFFF0, values.data(), n % 130); break;
    case 6: port.ReadControlBlock(size, block); break;
    case 7: port.RiscCommand(words, n % 140, (n * 7) % 140); break;
    case 8:
      port.ReadRegWords(op >> 4 & 3, values.data(), n % 40);
      port.WriteRegWords(op >> 4 & 3, values.data(), n % 40);
      port.ReadHostRegister(3, words, n % 34);
      port.WriteHostRegister(0, words, n % 34);
      break;
  }
}

void RunCommands(const uint8_t* ops, size_t count) {
  platform::MemoryTextPane pane;
  CReport report(&pane);
  CKQ16port port;
  port.SetReport(&report);
  if (!port.Connect(UnitFerro, 1)) return;
  for (size_t i = 0; i + 1 < count; i += 2) RunCommand(port, ops[i], ops[i + 1]);
  port.Disconnect();
}

}  // namespace

// One port for each variant, in a fixed tree: discovery has a target of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::SetTraceEnabled(false);
  static platform::MemoryRegistry tree;
  platform::AddInstance(tree, UNIT_VID, kVariantFerro.productId, "A", std::string("COM1"));
  platform::AddInstance(tree, UNIT_VID, kVariantLumen.productId, "B", std::string("COM2"));
  static const platform::RegistryScope scope(&tree, platform::RegistryScope::Reach::Process);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  if (mode & 1) {
    fuzzline::SetScript(data + 1, size - 1);
    RunEngine(mode & 2);
    return 0;
  }
  const size_t ops = std::min(size - 1, size_t{2} * ((mode >> 1) & 15));
  fuzzline::SetScript(data + 1 + ops, size - 1 - ops);
  RunCommands(data + 1, ops);
  return 0;
}
