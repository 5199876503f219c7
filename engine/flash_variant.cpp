// Which carried image a unit's flash ends in: read before a front end lets
// the engine erase a unit whose variant it was told rather than found.
#include <algorithm>

#include "engine/CUSB_Flash.h"
#include "images/images.h"
#include "product/unit_variants.h"

int CZELKflash::ReadFlashVariant(int32_t& variant, const char*& error) {
  variant = 0;
  if (!port) {
    error = kNoLinkLine;
    return 0;
  }
  static_assert(kFlashTagWords <= kImageWords);
  const uint32_t first = imageWords - kFlashTagWords;
  uint32_t words[kFlashTagWords] = {};
  // The read must leave no trace in the log or the progress figure.
  port->SetReport(nullptr);
  port->SetProgressObserver(nullptr, nullptr);
  const int read = port->ReadFlash(first, words, kFlashTagWords);
  port->SetReport(this);
  port->SetProgressObserver(&CZELKflash::OnFlashProgress, this);
  if (!read) {
    error = port->GetErrorText();
    return 0;
  }
  for (const UnitVariant* candidate : kUnitVariants) {
    const uint32_t* image = CarriedImage(*candidate);
    if (std::equal(words, words + kFlashTagWords, image + first)) {
      variant = candidate->type;
      break;
    }
  }
  return 1;
}
