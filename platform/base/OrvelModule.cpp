/*
 * Finds the path through /proc/self/exe for the program or dladdr for an address, then copies it
 * out under one truncation rule.
 */
#include "platform/base/OrvelModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

std::size_t ModuleFileName(const void* module, char* buffer, std::size_t size, int& error)
{
    error = 0;
    std::string path;
    if (!module) {
        std::string link(PATH_MAX, '\0');
        // readlink adds no terminator, so the returned length marks the end of the path.
        const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
        if (length <= 0) {
            error = errno ? errno : ENOENT;
            return 0;
        }
        path.assign(link.data(), static_cast<std::size_t>(length));
    } else {
        Dl_info info{};
        if (::dladdr(module, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
            error = ENOENT;
            return 0;
        }
        char resolved[PATH_MAX];
        // When the name cannot be resolved, the loader's own name for the module is used.
        path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    }
    if (!buffer || size == 0) {
        error = ERANGE;
        return 0;
    }
    // The terminator needs a byte too: a 10-character path in a 10-byte buffer is cut to 9
    // characters and 10 is returned.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        error = ERANGE;
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return path.size();
}

}  // namespace platform
