// What the teacher controller and the application read of a received screen
// thumbnail (COrvelMessageFrameSend).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class COrvelMemoryBuffer;

class IScreenThumbnailResponseData {
public:
    virtual ~IScreenThumbnailResponseData() = default;

    virtual std::uint32_t GetHeaderField1() const = 0;
    virtual std::uint32_t GetHeaderField2() const = 0;
    virtual std::uint32_t GetHeaderField3() const = 0;
    virtual std::uint32_t GetHeaderField4() const = 0;
    virtual std::uint32_t GetHeaderField5() const = 0;
    virtual std::uint32_t GetHeaderField6() const = 0;
    // The frame's total length.
    virtual std::uint32_t GetFrameLength() const = 0;
    // The encoded picture as received (shared, not copied); empty when none.
    virtual std::shared_ptr<COrvelMemoryBuffer> GetImageData() const = 0;
    // Session-layer user id of the sending student.
    virtual std::uint16_t GetSenderMcsId() const = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual std::string GetUserId() const = 0;
    // The IPv4 address (network order) of the computer whose connection
    // carried it; 0 when unknown.
    virtual std::uint32_t GetPeerAddress() const { return 0; }
};
