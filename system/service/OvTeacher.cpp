// The library has no load hook: loading it into any process starts
// nothing; the host program calls SvcMain.
#include "system/service/OvTeacher.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/OrvelModule.h"
#include "platform/log/OrvelLogger.h"
#include "platform/service/OrvelEventLog.h"
#include "platform/service/OrvelServiceControl.h"
#include "platform/service/OrvelServiceManager.h"
#include "platform/session/OrvelSession.h"
#include "system/service/ServiceInstall.h"
#include "system/service/ServiceMain.h"

namespace {

// The library's own full path, as the registration names it.
bool OwnPath(std::string& path)
{
    std::vector<char> buffer(4096);
    int error = 0;
    // The address of InstallService, a function of this library, selects the module, so the answer
    // is the library's path and not the host program's.
    const std::size_t length =
        platform::ModuleFileName(reinterpret_cast<const void*>(&InstallService), buffer.data(), buffer.size(), error);
    if (length == 0 && error == ENOENT) {
        platform::service::DebugOutput("g_hThisDllModule should not be NULL.");
        return false;
    }
    // A length that fills the buffer counts as a failure because the path may be cut: 4095
    // characters pass, 4096 do not.
    if (length == 0 || length >= buffer.size()) {
        platform::service::DebugOutput("GetModuleFileName failed: " + std::to_string(error));
        return false;
    }
    path.assign(buffer.data(), length);
    return true;
}

}  // namespace

int InstallService()
{
    try {
        std::string path;
        // Without a path nothing is registered, because the registry entry and the host's command
        // line are both built from it.
        if (!OwnPath(path))
            return 0;
        return orvel::service::Install(platform::service::SystemServiceManager(), path);
    }
    ORVEL_CATCH_ALL(0)
}

// The host's arguments are ignored; the service works on the process-wide control, session and
// event log objects.
void SvcMain(unsigned, char**)
{
    try {
        orvel::service::RunService({platform::service::ProcessServiceControl(), platform::session::LogindSessions(),
                                    platform::service::SystemEventLog(), std::chrono::seconds(2), std::wstring()});
    }
    ORVEL_CATCH_ALL()
}

int UninstallService()
{
    try {
        // No path is needed here, since the service is found by its name.
        return orvel::service::Uninstall(platform::service::SystemServiceManager());
    }
    ORVEL_CATCH_ALL(0)
}
