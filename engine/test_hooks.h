#pragma once
// Seams for tests only: they make the engine's two allocations fail as if
// memory had run out. Each flag is one-shot: the next allocation of its kind
// fails and clears the flag. Front ends never touch them.

namespace cusb_flash_hooks {

// The next engine constructed gets no link (its creation "fails").
extern bool failNextPortCreation;
// The next verify step cannot obtain its read-back buffer.
extern bool failNextReadBackBuffer;

}  // namespace cusb_flash_hooks
