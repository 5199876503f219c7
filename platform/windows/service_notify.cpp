#include "platform/service_notify.h"

namespace platform {

// A Windows service would talk to the service control manager; the console
// program is not one.
void NotifyServiceReady() {}

void NotifyServiceStopping() {}

}  // namespace platform
