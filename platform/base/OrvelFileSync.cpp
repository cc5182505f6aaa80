/*
 * Opens a path, flushes it with fsync and closes it, through one helper for files and folders.
 */
#include "platform/base/OrvelFileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool Sync(const std::string& path, int flags)
{
    int fd = -1;
    do {
        // A signal can interrupt open, so EINTR means trying again.
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

bool SyncFile(const std::string& path)
{
    return Sync(path, O_RDONLY);
}

bool SyncFolder(const std::string& path)
{
    // An empty path stands for the working folder.
    return Sync(path.empty() ? std::string(".") : path, O_RDONLY | O_DIRECTORY);
}

}  // namespace platform
