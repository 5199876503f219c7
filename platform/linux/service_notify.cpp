#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

namespace platform {

// sd_notify does nothing where NOTIFY_SOCKET is not set (not a service).
void NotifyServiceReady() { sd_notify(0, "READY=1"); }

void NotifyServiceStopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace platform
