// The running service's side of the service manager, in place of the
// Windows control dispatcher: the service registers one control handler
// and reports its status. On Linux the status goes to systemd (sd_notify),
// SIGTERM (what systemd sends at shutdown and at a stop) arrives as the
// pre-shutdown control, since Linux gives no separate notice before
// shutdown, and other controls arrive through a local socket in the
// machine runtime folder that only root and the service's own user may use.
#pragma once

#include <cstdint>
#include <string>

namespace platform::service {

constexpr std::uint32_t kServiceWin32ShareProcess = 0x20;

// States.
constexpr std::uint32_t kServiceStopped = 1;
constexpr std::uint32_t kServiceStartPending = 2;
constexpr std::uint32_t kServiceStopPending = 3;
constexpr std::uint32_t kServiceRunning = 4;

// Controls.
constexpr std::uint32_t kControlStop = 1;
constexpr std::uint32_t kControlInterrogate = 4;
constexpr std::uint32_t kControlSessionChange = 14;
constexpr std::uint32_t kControlPreshutdown = 15;
// User-defined controls lie between these two.
constexpr std::uint32_t kFirstUserControl = 128;
constexpr std::uint32_t kLastUserControl = 255;

// Controls accepted.
constexpr std::uint32_t kAcceptStop = 0x1;
constexpr std::uint32_t kAcceptSessionChange = 0x80;
constexpr std::uint32_t kAcceptPreshutdown = 0x100;

// Session-change events, with a SessionNotification as event data.
constexpr std::uint32_t kSessionLogon = 5;
constexpr std::uint32_t kSessionLogoff = 6;

// Results.
constexpr std::uint32_t kNoError = 0;
constexpr std::uint32_t kErrorInvalidServiceControl = 1052;

struct SessionNotification {
    std::uint32_t size = sizeof(SessionNotification);
    std::uint32_t sessionId = 0;
};

struct ServiceStatus {
    std::uint32_t serviceType = kServiceWin32ShareProcess;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

using HandlerEx = std::uint32_t (*)(std::uint32_t control, std::uint32_t eventType, void* eventData, void* context);

class IServiceControl {
public:
    virtual ~IServiceControl() = default;

    // Starts delivering controls to `handler` (on a thread of the control
    // side). False, with an errno value, when this process cannot receive
    // controls for `serviceName`.
    virtual bool RegisterHandler(const std::string& serviceName, HandlerEx handler, void* context, int& error) = 0;
    // Reports the status; controls that are not accepted are refused. The
    // stopped state ends the delivery of controls.
    virtual bool SetStatus(const ServiceStatus& status) = 0;
};

// The process's control side (signals, control socket, sd_notify).
IServiceControl& ProcessServiceControl();

// Where the control socket of a service is.
std::string ControlSocketPath(const std::string& serviceName);

}  // namespace platform::service
