// What the teacher controller and the application read of a received
// live-view frame (COrvelMessageLiveViewFrameSend).
#pragma once

#include <cstdint>
#include <string>

class IScreenLiveViewFrame {
public:
    virtual ~IScreenLiveViewFrame() = default;

    virtual std::uint32_t GetHeaderField1() const = 0;
    virtual std::uint16_t GetHeaderField2() const = 0;
    virtual std::uint16_t GetHeaderField3() const = 0;
    virtual std::uint32_t GetHeaderField4() const = 0;
    virtual std::uint32_t GetChunkCount() const = 0;
    // Chunk `index`: its placement and its image bytes (behind its 12-byte
    // head, valid while the frame lives); false for an index beyond the chunks.
    virtual bool GetChunk(std::uint16_t index, std::uint16_t& x, std::uint16_t& y, std::uint16_t& width,
                          std::uint16_t& height, const void*& data, int& count) const = 0;
    // Session-layer user id of the sending student.
    virtual std::uint16_t GetSenderMcsId() const = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    virtual std::string GetUserId() const = 0;
    // The IPv4 address (network order) of the computer whose connection
    // carried it; 0 when unknown.
    virtual std::uint32_t GetPeerAddress() const { return 0; }
};
