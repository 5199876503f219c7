#pragma once
// A seam for tests only: the next window is built as if its engine could not
// be allocated. One-shot: the flag clears itself. The program never sets it.

namespace usbflash_hooks {
extern bool failNextEngineCreation;
}  // namespace usbflash_hooks
