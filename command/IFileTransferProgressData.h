// One progress report of a file transfer with one student. The values are
// the file-transfer engine's own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/OrvelExport.h"

class ORVEL_EXPORT IFileTransferProgressData {
public:
    virtual ~IFileTransferProgressData() = default;

    // Session-layer user id of the student at the other end.
    virtual std::uint16_t GetMcsId() const = 0;
    virtual std::uint64_t GetOffset() const = 0;
    virtual std::uint64_t GetFileSize() const = 0;
    virtual std::wstring GetFileName() const = 0;
    virtual std::uint32_t GetStatus() const = 0;
    virtual std::uint64_t GetTransferId() const = 0;
    virtual std::uint32_t GetResultCode() const = 0;
    virtual std::wstring GetFilePath() const = 0;
    virtual bool IsFlag0Set() const = 0;
    virtual bool IsFlag1Set() const = 0;
    virtual bool IsFlag2Set() const = 0;
    virtual bool IsFlag3Set() const = 0;
};
