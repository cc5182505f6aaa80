// Where the objects shared between processes live: machine-wide ones under
// /run/orvel (ORVEL_RUNTIME_MACHINE_DIR replaces it, for tests), a user's
// under $XDG_RUNTIME_DIR/orvel.
#pragma once

#include <string>

namespace platform::ipc {

std::string MachineRuntimeFolder();
// Empty when XDG_RUNTIME_DIR is not set or not absolute.
std::string UserRuntimeFolder();
// Creates `folder` and the folders above it; the last one gets `mode`.
bool MakeFolder(const std::string& folder, unsigned mode);

}  // namespace platform::ipc
