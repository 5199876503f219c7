#pragma once
// What a program started as a system service tells its service manager:
// that it is ready (a systemd unit of Type=notify waits for this), and that
// it is stopping. Outside a service, and on Windows, nothing happens.
namespace platform {

void NotifyServiceReady();
void NotifyServiceStopping();

}  // namespace platform
