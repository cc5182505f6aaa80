// The machine's program data folder: /var/lib (ORVEL_PROGRAM_DATA_DIR
// replaces it, for tests).
#pragma once

#include <string>

namespace platform {

std::string ProgramDataFolder();

}  // namespace platform
