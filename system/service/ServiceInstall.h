// Installation and removal of the service: its registration with the
// service manager, its place in its host group and its registry values.
// Reports go to the debugger output (standard error). Results: 1 success,
// 0 failure.
#pragma once

#include <string>

namespace platform::service {
class IServiceManager;
}

namespace orvel::service {

// `libraryPath` is the full path of the service library; the host program
// is expected beside it.
int Install(platform::service::IServiceManager& manager, const std::string& libraryPath);
int Uninstall(platform::service::IServiceManager& manager);

}  // namespace orvel::service
