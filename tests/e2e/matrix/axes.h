#pragma once
// The axes of the fault matrix; each runs its cases into the run: the
// selection (every fault and every phase at least once), or with full every
// fault in every phase. A reference run that fails is a failure of the run.
//
//   unit      the simulated unit's own faults, on a pseudo-terminal
//   network   the network between the programmer and ser2net: ser2net
//             killed, the connection reset, blackholed, its answers late, its
//             bytes one a write; and the unit's line cut behind ser2net
//   station   a station's bridge unplugged, alone and with other units
//             running (on a mocked USB device tree: under umockdev-wrapper)
#include "matrix_run.h"

namespace matrix {

void RunUnitAxis(bool full, MatrixRun& run);
void RunNetworkAxis(bool full, MatrixRun& run);
void RunStationAxis(bool full, MatrixRun& run);

}  // namespace matrix
