// The exports of the service library, looked up by name by the service
// host program (and by whatever installs the service).
#pragma once

#include "platform/base/OrvelExport.h"

extern "C" {

// Registers, configures and starts the service. 1 on success, 0 on failure.
ORVEL_EXPORT int InstallService();
// The service's main function: runs until the service stops.
ORVEL_EXPORT void SvcMain(unsigned argc, char** argv);
// Stops and removes the service and takes it out of its group. 1 on
// success (also when it was not installed), 0 on failure.
ORVEL_EXPORT int UninstallService();
}
