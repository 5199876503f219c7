#pragma once
// For fuzz targets: every port's line is replaced at link time (this file's
// .cpp defines platform::MakeSerialLine) by an in-memory line whose far end
// answers from a script, so that no target touches a real device node or
// the network.
#include <cstddef>
#include <cstdint>

namespace fuzzline {

// What the far end sends: each read of the line takes one control byte, then
// that many bytes of the script (never more than the reader has room for, nor
// more than are left); a control byte of 0 is a read that times out with
// nothing, 255 a line that fails (hung up). Once the script is used up every
// read times out. The script is not copied: it must outlive its use.
void SetScript(const uint8_t* data, size_t size);

// Whether an open of a port succeeds (it does unless told otherwise).
void SetOpenable(bool openable);

// Bytes the programmer has written since the last SetScript.
uint64_t BytesWritten();

}  // namespace fuzzline
