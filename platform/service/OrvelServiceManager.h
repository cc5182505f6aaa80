// Registration of services, in place of the Service Control Manager: a
// service is a systemd unit file in the unit folder (/etc/systemd/system;
// ORVEL_SERVICE_UNIT_DIR replaces it, for tests) handled through systemctl
// (/usr/bin/systemctl; ORVEL_SYSTEMCTL replaces it, for tests). Controls go
// to the running service through its control socket.
//
// Results are 0 for success, one of the error values below, or an errno
// value (a systemctl that failed gives its exit status plus kErrorSystemctl).
#pragma once

#include <cstdint>
#include <string>

namespace platform::service {

constexpr int kErrorAccessDenied = 5;
constexpr int kErrorServiceAlreadyRunning = 1056;
constexpr int kErrorServiceDoesNotExist = 1060;
constexpr int kErrorServiceNotActive = 1062;
constexpr int kErrorServiceExists = 1073;
constexpr int kErrorSystemctl = 0x20000000;

struct ServiceConfig {
    std::string name;
    std::string displayName;
    std::string description;
    std::string commandLine;  // program path, then its arguments, separated by blanks
    bool autoStart = true;
};

// Restart after a failure: `restarts` times within `resetSeconds`, each
// after `restartDelayMs`; then nothing.
struct FailureActions {
    std::uint32_t resetSeconds = 0;
    std::uint32_t restartDelayMs = 0;
    std::uint32_t restarts = 0;
};

class IServiceManager {
public:
    virtual ~IServiceManager() = default;

    // Whether the caller may change services (kErrorAccessDenied if not).
    virtual int CheckAdministrator() = 0;
    // kErrorServiceExists when a service of that name is registered.
    virtual int CreateService(const ServiceConfig& config) = 0;
    virtual int SetFailureActions(const std::string& name, const FailureActions& actions) = 0;
    // kErrorServiceDoesNotExist when it is not registered.
    virtual int OpenService(const std::string& name) = 0;
    // kErrorServiceAlreadyRunning when it runs.
    virtual int StartService(const std::string& name) = 0;
    // kErrorServiceNotActive when it does not run; the service's own
    // answer (such as 1052 for a control it does not accept) otherwise.
    virtual int ControlService(const std::string& name, std::uint32_t control) = 0;
    virtual int DeleteService(const std::string& name) = 0;
};

IServiceManager& SystemServiceManager();

}  // namespace platform::service
