// The process-wide logger. Every deliverable writes through the one object
// returned by GetOrvelLogger(); it lives in its own shared library so that
// all modules of a process share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/OrvelExport.h"

namespace orvel::log {

// Levels 0 (most detailed) to 4 (the start-up "Version" line).
enum Level : int { Trace = 0, Info = 1, Warning = 2, Error = 3, Version = 4 };

constexpr std::uint64_t kDefaultRotationSize = 10ull * 1024 * 1024;
constexpr std::uint64_t kDefaultMaxFilesSize = 50ull * 1024 * 1024;
constexpr std::uint64_t kDefaultMinFreeSpace = 100ull * 1024 * 1024;

// Receives every line written, whether or not the file log runs, whatever the
// level in force. Tests use it to see what was logged.
class ORVEL_EXPORT ILogCapture {
public:
    virtual ~ILogCapture() = default;
    virtual void OnLine(int level, const std::string& text) = 0;
};

class ORVEL_EXPORT ILogger {
public:
    virtual ~ILogger() = default;

    // Starts writing into `folder` (created when missing). Files rotate at
    // `rotationSize` bytes; old files are removed once they exceed
    // `maxFilesSize` in all or once the disk has less than `minFreeSpace` free.
    virtual bool Start(int level, const std::string& folder,
                       std::uint64_t rotationSize = kDefaultRotationSize,
                       std::uint64_t maxFilesSize = kDefaultMaxFilesSize,
                       std::uint64_t minFreeSpace = kDefaultMinFreeSpace) = 0;
    // Changes the level in force (0 to 4) of a running or later started log.
    virtual void SetLevel(int level) = 0;
    // Flushes and closes the file. Writes afterwards are dropped.
    virtual void Stop() = 0;
    // One line. Dropped below the level in force, before Start and after Stop.
    virtual void Write(const std::string& text, int level) = 0;
    virtual bool IsStarted() const = 0;

    virtual void AddCapture(const std::shared_ptr<ILogCapture>& capture) = 0;
    virtual void RemoveCapture(const std::shared_ptr<ILogCapture>& capture) = 0;
};

ORVEL_EXPORT ILogger& GetOrvelLogger();

// Writes "Exception caught: {<file name without its folder>:<line>}" at level 3.
ORVEL_EXPORT void LogExceptionCaught(const char* sourceFile, int line);

inline void Write(int level, const std::string& text) { GetOrvelLogger().Write(text, level); }

}  // namespace orvel::log

// The catch-all that ends every public operation:
//   try { ... } ORVEL_CATCH_ALL(false)
// For operations without a result: ORVEL_CATCH_ALL()
#define ORVEL_CATCH_ALL(failure)                                  \
    catch (...) {                                                 \
        ::orvel::log::LogExceptionCaught(__FILE__, __LINE__);     \
        return failure;                                           \
    }
