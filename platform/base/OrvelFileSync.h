// Flushing to the disk, for files replaced through a temporary file and a
// rename: the new file's bytes must be on the disk before the rename makes it
// the file, and the folder's entry after it, or a power cut can leave an
// empty or missing file where a whole one was.
#pragma once

#include <string>

namespace platform {

// Flushes a file's data and size to the disk; false when it cannot be
// opened or flushed.
bool SyncFile(const std::string& path);
// Flushes a folder's entries (a rename in it) to the disk.
bool SyncFolder(const std::string& path);

}  // namespace platform
