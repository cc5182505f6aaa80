/*
 * Installs and removes the service in two places: the service manager, and the registry keys that
 * tie it to its host group. Install creates the service, writes the registry values and then
 * starts it; Uninstall stops and deletes it and then takes its name out of the group. Other names
 * in the group are kept, and a group value that cannot be read or has another type is left as it
 * is. Failures go to the debug output as text with a number, while the callers get only 1 or 0.
 */
#include "system/service/ServiceInstall.h"

#include <sys/utsname.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/registry/OrvelRegistry.h"
#include "platform/service/OrvelEventLog.h"
#include "platform/service/OrvelServiceManager.h"
#include "system/service/ServiceNames.h"

namespace orvel::service {

namespace ps = platform::service;
namespace reg = platform::registry;

namespace {

void Report(const std::string& text) { ps::DebugOutput(text); }

std::string Code(int error) { return std::to_string(error); }

// What the group's query answers for a value that is not a list of texts.
constexpr int kErrorUnsupportedType = 1630;

// The error number of a registry result, for the reports.
int RegistryError(reg::Result result)
{
    // Missing has no errno of its own and is reported as 2, the usual number for a file not found.
    // Any other failure uses errno, or EIO when none was set, so a report never shows 0. Callers
    // must clear errno before the registry call, or an older error would be reported.
    if (result == reg::Result::Missing)
        return 2;
    return errno != 0 ? errno : EIO;
}

std::string ServiceKey() { return std::string(kServicesKey) + kServiceName; }
std::string ParametersKey() { return ServiceKey() + "\\parameters"; }

// 1 for a 32-bit build running on a 64-bit kernel.
std::uint32_t RunsAsWow64()
{
    if (sizeof(void*) != 4)
        return 0;
    // The kernel is asked because a 32-bit build cannot tell from its own pointer size what it
    // runs on. If uname fails, the answer is 0.
    utsname name{};
    if (::uname(&name) != 0)
        return 0;
    const std::string_view machine = name.machine;
    return machine == "x86_64" || machine == "aarch64" ? 1 : 0;
}

bool CreateTheService(ps::IServiceManager& manager, const std::string& libraryPath)
{
    // Checked before anything is created, so a caller without the rights leaves the system
    // unchanged by this step.
    const int access = manager.CheckAdministrator();
    if (access != 0) {
        Report(access == ps::kErrorAccessDenied ? "Administrator privileges are required to install the service"
                                                : "Error opening SCM: " + Code(access));
        return false;
    }
    ps::ServiceConfig config;
    config.name = kServiceName;
    config.displayName = kDisplayName;
    config.description = kDescription;
    // The host program is expected beside the library, and the path must be a full one: "/opt/my
    // app/lib.so" gives "/opt/my app", and the quoted command then starts with that folder.
    const std::string folder = libraryPath.substr(0, libraryPath.rfind('/'));
    // Quoted, so that an installation folder may hold blanks.
    config.commandLine = "\"" + folder + "/" + kHostProgram + "\" -k " + kServiceGroup;
    config.autoStart = true;

    const int created = manager.CreateService(config);
    if (created == 0) {
        // Restart after 60 s twice a day, then leave it stopped.
        const ps::FailureActions actions{86400, 60000, 2};
        // The service exists by now, so a failure to set the restart rule is reported but does not
        // fail the installation.
        if (const int error = manager.SetFailureActions(kServiceName, actions); error != 0)
            Report("Error setting recovery options: " + Code(error));
        return true;
    }
    // An existing service counts as success so that Install can be repeated: the registry values
    // are written again and the service is started. Its configuration and restart rule are not
    // touched here.
    if (created == ps::kErrorServiceExists) {
        Report("Service already exists");
        return true;
    }
    Report("Error creating the service: " + Code(created));
    return false;
}

// Only the steps the host entry depends on decide the result: the keys, a newly created group
// value, ServiceMain and ServiceDll. The remaining failures are reported and the work goes on.
bool RegisterWithSvcHost(const std::string& libraryPath)
{
    errno = 0;
    reg::Result result = reg::CreateKey(reg::Hive::Machine, kSvcHostKey);
    if (result != reg::Result::Ok) {
        Report("Error opening svchost regkey: " + Code(RegistryError(result)));
        return false;
    }
    reg::Value group;
    errno = 0;
    result = reg::GetValue(reg::Hive::Machine, kSvcHostKey, kServiceGroup, group);
    // No group yet: it is created with this service as its only name.
    if (result == reg::Result::Missing) {
        errno = 0;
        result = reg::SetValue(reg::Hive::Machine, kSvcHostKey, kServiceGroup, reg::Value::MultiSz({kServiceName}));
        if (result != reg::Result::Ok) {
            Report("Error setting svchost Orvel group value: " + Code(RegistryError(result)));
            return false;
        }
    } else if (result != reg::Result::Ok) {
        // The value is there but its file cannot be read: leave it as it is.
        Report("Error getting svchost Orvel group value: " + Code(RegistryError(result)));
    } else if (group.type != reg::ValueType::MultiSz) {
        Report("RegGetValue returned: " + Code(kErrorUnsupportedType));
    } else {
        // The name is added behind those already there, so a group of A becomes A and this
        // service. If it is listed already, nothing is written, and repeated installations make no
        // duplicates.
        bool listed = false;
        for (const auto& name : group.texts)
            listed = listed || name == kServiceName;
        if (!listed) {
            group.texts.push_back(kServiceName);
            errno = 0;
            result = reg::SetValue(reg::Hive::Machine, kSvcHostKey, kServiceGroup, group);
            if (result != reg::Result::Ok)
                Report("Error adding to svchost Orvel group value: " + Code(RegistryError(result)));
        }
    }

    errno = 0;
    result = reg::CreateKey(reg::Hive::Machine, ServiceKey());
    if (result != reg::Result::Ok) {
        Report("Error creating services regkey: " + Code(RegistryError(result)));
        return false;
    }
    errno = 0;
    // The description and the WOW64 mark are additions; a failure of either does not change the
    // result.
    result = reg::SetValue(reg::Hive::Machine, ServiceKey(), "Description", reg::Value::Sz(kDescription));
    if (result != reg::Result::Ok)
        Report("Error setting description regvalue: " + Code(RegistryError(result)));
    reg::SetValue(reg::Hive::Machine, ServiceKey(), "WOW64", reg::Value::Dword(RunsAsWow64()));

    errno = 0;
    result = reg::CreateKey(reg::Hive::Machine, ParametersKey());
    if (result != reg::Result::Ok) {
        Report("Error creating services\\parameters regkey: " + Code(RegistryError(result)));
        return false;
    }
    // Both values are tried even if the first fails, so that one run reports every failure.
    bool ok = true;
    errno = 0;
    result = reg::SetValue(reg::Hive::Machine, ParametersKey(), "ServiceMain", reg::Value::Sz(kServiceMainExport));
    if (result != reg::Result::Ok) {
        Report("Error setting ServiceMain regvalue: " + Code(RegistryError(result)));
        ok = false;
    }
    errno = 0;
    result = reg::SetValue(reg::Hive::Machine, ParametersKey(), "ServiceDll", reg::Value::ExpandSz(libraryPath));
    if (result != reg::Result::Ok) {
        Report("Error setting ServiceDll regvalue: " + Code(RegistryError(result)));
        ok = false;
    }
    return ok;
}

bool StartTheService(ps::IServiceManager& manager)
{
    // A service that cannot even be opened cannot be started: that is a
    // failed installation.
    if (const int error = manager.OpenService(kServiceName); error != 0) {
        Report("Error opening the service: " + Code(error));
        return false;
    }
    const int started = manager.StartService(kServiceName);
    // This is the normal case when Install is repeated over a running service, so it counts as
    // success.
    if (started == ps::kErrorServiceAlreadyRunning) {
        Report("Service already running");
        return true;
    }
    if (started != 0) {
        Report("StartService failed: " + Code(started));
        return false;
    }
    return true;
}

bool StopAndDelete(ps::IServiceManager& manager)
{
    const int access = manager.CheckAdministrator();
    if (access != 0) {
        Report(access == ps::kErrorAccessDenied ? "Administrator privileges are required to uninstall the service"
                                                : "Error opening SCM: " + Code(access));
        return false;
    }
    const int open = manager.OpenService(kServiceName);
    // Nothing to remove is a success, which lets Uninstall be repeated.
    if (open == ps::kErrorServiceDoesNotExist)
        return true;
    if (open != 0) {
        Report(std::string("Error opening the service ") + kServiceName + " for removal: " + Code(open));
        return false;
    }
    // The removal control, not a stop: the service refuses ordinary stops
    // and takes this one as the signal to close every session's application.
    const int stopped = manager.ControlService(kServiceName, kControlUninstall);
    // A service that was not running needs no report. Any other failure to stop it is reported,
    // and the deletion is tried all the same.
    if (stopped != 0 && stopped != ps::kErrorServiceNotActive)
        Report("Error stopping the service: " + Code(stopped));
    if (const int error = manager.DeleteService(kServiceName); error != 0)
        Report("Error deleting the service: " + Code(error));
    return true;
}

bool RemoveFromGroup()
{
    reg::Value group;
    errno = 0;
    reg::Result result = reg::GetValue(reg::Hive::Machine, kSvcHostKey, kServiceGroup, group);
    if (result == reg::Result::Missing)
        return true;
    // What cannot be read is not rewritten, since that could lose the names of other services in
    // the group.
    if (result != reg::Result::Ok) {
        Report("Error getting svchost Orvel group value: " + Code(RegistryError(result)));
        return true;
    }
    if (group.type != reg::ValueType::MultiSz) {
        Report("RegGetValue returned: " + Code(kErrorUnsupportedType));
        return true;
    }
    // The list is rebuilt without this service, which also drops the name if it stands there more
    // than once; the order of the others is kept.
    std::vector<std::string> kept;
    bool found = false;
    for (const auto& name : group.texts) {
        if (name == kServiceName)
            found = true;
        else
            kept.push_back(name);
    }
    // The name was not in the group, so the value needs no write.
    if (!found)
        return true;
    errno = 0;
    // A group of A and this service is written back as A alone. If this service was the only name,
    // the value is deleted instead of being left as an empty list, and a later Install then finds
    // it missing and creates it anew.
    if (!kept.empty()) {
        result = reg::SetValue(reg::Hive::Machine, kSvcHostKey, kServiceGroup, reg::Value::MultiSz(kept));
        if (result != reg::Result::Ok)
            Report("Error removing Orvel from svchost group value: " + Code(RegistryError(result)));
    } else {
        result = reg::DeleteValue(reg::Hive::Machine, kSvcHostKey, kServiceGroup);
        if (result != reg::Result::Ok)
            Report("RegDeleteValue returned: " + Code(RegistryError(result)));
    }
    return true;
}

}  // namespace

// A failed creation ends the installation before the registry is touched. After it, registration
// and start are both carried out, whatever the first returns, and 1 needs both to succeed.
int Install(ps::IServiceManager& manager, const std::string& libraryPath)
{
    if (!CreateTheService(manager, libraryPath))
        return 0;
    const bool registered = RegisterWithSvcHost(libraryPath);
    const bool started = StartTheService(manager);
    return registered && started ? 1 : 0;
}

int Uninstall(ps::IServiceManager& manager)
{
    // Both results are taken before they are combined; calling the two inside the && would skip
    // the group's cleanup whenever the first step failed.
    const bool deleted = StopAndDelete(manager);
    const bool removed = RemoveFromGroup();
    return deleted && removed ? 1 : 0;
}

}  // namespace orvel::service
