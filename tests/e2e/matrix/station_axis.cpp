#include "axes.h"

namespace matrix {

void RunStationAxis(bool, MatrixRun&) {}

}  // namespace matrix
