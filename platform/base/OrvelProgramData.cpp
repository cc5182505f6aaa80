/*
 * Takes the override only when it starts with a slash; an unset, empty or relative value gives the
 * default.
 */
#include "platform/base/OrvelProgramData.h"

#include <cstdlib>

namespace platform {

std::string ProgramDataFolder()
{
    const char* over = std::getenv("ORVEL_PROGRAM_DATA_DIR");
    return over && *over == '/' ? over : "/var/lib";
}

}  // namespace platform
