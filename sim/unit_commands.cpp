/*
 * Runs one mailbox request against the store and builds its answer. RunCommand reserves answer
 * word 0 for the status, hands the request to the handler its first word selects, and fills in the
 * returned status last. Handlers append data behind that slot and set changed and erase, which the
 * unit model uses to report a change and to time the answer.
 */
#include "sim/unit_commands.h"

#include <algorithm>

namespace kqsim {
namespace {

// Low word first: 0x1234 then 0x0001 gives 0x11234. Callers check the request's length before this
// indexes it.
uint32_t FlashAddress(const std::vector<uint16_t>& request) {
  return request[1] | (static_cast<uint32_t>(request[2]) << 16);
}

// Once address is known to lie inside the flash the subtraction cannot wrap, whereas address +
// count could pass 2^32 and look small.
bool FlashRangeOk(uint32_t address, uint32_t count) {
  return address < kFlashWords && count <= kFlashWords - address;
}

// Each command checks its whole request before it touches anything, so a
// refused command leaves the unit as it was.
uint16_t ReadMemory(const std::vector<uint16_t>& rq, UnitStore* store, CommandResult* result) {
  // The count travels less one: 0 asks for 1 word, 63 for 64.
  if (rq.size() != 3 || rq[2] >= 64) return kStatusBadRequest;
  const uint32_t count = rq[2] + 1u;
  for (uint32_t i = 0; i < count; ++i) {
    // The cast wraps the address at 16 bits, so a read from 0xFFFF goes on at 0.
    result->answer.push_back(store->memory[static_cast<uint16_t>(rq[1] + i)]);
  }
  return kStatusAccepted;
}

uint16_t EraseSector(const std::vector<uint16_t>& rq, UnitStore* store, CommandResult* result) {
  if (rq.size() != 4 || rq[1] != 0) return kStatusBadRequest;
  // The address sits one word later than FlashAddress expects, behind a word that must be 0.
  const uint32_t address = rq[2] | (static_cast<uint32_t>(rq[3]) << 16);
  if (address % kFlashSectorWords != 0 || !FlashRangeOk(address, kFlashSectorWords)) {
    return kStatusBadRequest;
  }
  std::fill_n(store->flash.begin() + address, kFlashSectorWords, 0xFFFF);
  result->changed = true;
  result->erase = true;
  return kStatusAccepted;
}

uint16_t WriteFlash(const std::vector<uint16_t>& rq, UnitStore* store, CommandResult* result) {
  // The first size test makes sure rq[3] exists. With rq[3] = 1 there are 2 data words, so the
  // request must be 6 words long.
  if (rq.size() < 5 || rq[3] >= 128 || rq.size() != 4u + rq[3] + 1u) return kStatusBadRequest;
  const uint32_t address = FlashAddress(rq);
  const uint32_t count = rq[3] + 1u;
  if (!FlashRangeOk(address, count)) return kStatusBadRequest;
  // NOR flash: programming can only clear bits.
  for (uint32_t i = 0; i < count; ++i) store->flash[address + i] &= rq[4 + i];
  result->changed = true;
  return kStatusAccepted;
}

uint16_t ReadFlash(const std::vector<uint16_t>& rq, UnitStore* store, CommandResult* result) {
  if (rq.size() != 4 || rq[3] >= 128) return kStatusBadRequest;
  const uint32_t address = FlashAddress(rq);
  const uint32_t count = rq[3] + 1u;
  if (!FlashRangeOk(address, count)) return kStatusBadRequest;
  for (uint32_t i = 0; i < count; ++i) result->answer.push_back(store->flash[address + i]);
  return kStatusAccepted;
}

uint16_t WriteControl(const std::vector<uint16_t>& rq, UnitStore* store, CommandResult* result) {
  if (rq.size() != 3) return kStatusBadRequest;
  store->control[rq[1]] = rq[2];
  result->changed = true;
  return kStatusAccepted;
}

uint16_t ReadControlBlock(const std::vector<uint16_t>& rq, UnitStore* store,
                          CommandResult* result) {
  if (rq.size() != 2) return kStatusBadRequest;
  result->answer.push_back(0x0000);  // word 1 carries nothing
  // Register numbers wrap too: from 0xFFF8 this reads up to 0xFFFF, then 0 to 7.
  for (uint32_t k = 0; k < 16; ++k) {
    result->answer.push_back(store->control[static_cast<uint16_t>(rq[1] + k)]);
  }
  return kStatusAccepted;
}

}  // namespace

void RunCommand(const std::vector<uint16_t>& request, UnitStore* store, CommandResult* result) {
  result->answer.assign(1, 0);
  result->changed = false;
  result->erase = false;
  // Stays in place for an empty request or a code that matches no case.
  uint16_t status = kStatusUnknownCommand;
  if (!request.empty()) {
    switch (request[0]) {
      case kCmdReadMemory: status = ReadMemory(request, store, result); break;
      case kCmdEraseSector: status = EraseSector(request, store, result); break;
      case kCmdWriteFlash: status = WriteFlash(request, store, result); break;
      case kCmdReadFlash: status = ReadFlash(request, store, result); break;
      case kCmdWriteControl: status = WriteControl(request, store, result); break;
      case kCmdReadControlBlock: status = ReadControlBlock(request, store, result); break;
      default: break;
    }
  }
  if (status >= 0xF000) result->answer.resize(1);
  result->answer[0] = status;
}

}  // namespace kqsim
