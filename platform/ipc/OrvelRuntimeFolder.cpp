/*
 * Chooses the machine-wide and per-user runtime folders from the environment and creates folder
 * chains for the objects kept there.
 */
#include "platform/ipc/OrvelRuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace platform::ipc {

std::string MachineRuntimeFolder()
{
    const char* over = std::getenv("ORVEL_RUNTIME_MACHINE_DIR");
    return over && *over == '/' ? over : "/run/orvel";
}

std::string UserRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime == '/' ? std::string(runtime) + "/orvel" : "";
}

bool MakeFolder(const std::string& folder, unsigned mode)
{
    if (folder.empty())
        return false;
    // Starting at 1 skips the root slash: for /run/orvel/events the loop makes /run and
    // /run/orvel, and the last folder follows below. Folders that already exist keep their mode.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        if (::mkdir(folder.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    // EEXIST is also reported for a plain file of that name, so the type is checked.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform::ipc
