// The two calls that make a replace of a values file durable and atomic:
// flushing a file (or folder) to disk and renaming the flushed temporary
// over the old file. Tests put their own in place to see the order of a
// replace and to make either call fail.
#pragma once

namespace platform::registry {

struct FileOps {
    int (*flush)(int fd);                          // fsync
    int (*rename)(const char* from, const char* to);  // rename
};

// `ops` stays in use until the next call; nullptr restores the system's calls.
void SetFileOps(const FileOps* ops);

}  // namespace platform::registry
