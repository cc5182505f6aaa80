// A live-view frame for the live-view thread: the encoded picture of the
// frame's first chunk and its size. The picture is either the received
// frame's own bytes, which the record keeps alive by sharing the frame
// (m_spFrameBytes), or a buffer of its own (m_spImageBuffer).
//
// A record posted by the session bridge may instead stand for the newest
// frame of its student (m_spNewest): the student's frames then wait in the
// bridge's newest-wins slot, one at most, and the live-view thread takes
// the newest when it comes to the record (TakeNewestFrame).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/image/OrvelMemoryBuffer.h"

struct LiveViewImageInfo;

// Where the newest frame of one student waits.
class ILiveViewFrameSource {
public:
    virtual ~ILiveViewFrameSource() = default;
    // The student's newest frame; null once taken.
    virtual std::unique_ptr<LiveViewImageInfo> TakeNewest() = 0;
};

struct LiveViewImageInfo {
    std::wstring m_strStudentId;
    // The computer the frame came from (its address, or a stand-in when
    // unknown): the lines a frame causes go by it.
    std::uint32_t m_nComputer = 0;
    std::shared_ptr<COrvelMemoryBuffer> m_spImageBuffer;
    // The frame's own bytes (an alias that holds the received frame).
    std::shared_ptr<const std::uint8_t> m_spFrameBytes;
    std::uint32_t m_nFrameBytes = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::shared_ptr<ILiveViewFrameSource> m_spNewest;

    // The encoded picture; null (and 0 bytes) when there is none.
    const std::uint8_t* PictureData() const
    {
        if (m_spFrameBytes)
            return m_spFrameBytes.get();
        return m_spImageBuffer ? m_spImageBuffer->GetData() : nullptr;
    }
    std::uint32_t PictureSize() const
    {
        if (m_spFrameBytes)
            return m_nFrameBytes;
        return m_spImageBuffer ? m_spImageBuffer->GetSize() : 0;
    }
    bool HasPicture() const { return m_spFrameBytes || m_spImageBuffer; }
};

// The frame a record that reached the live-view thread stands for: the
// newest of its student when it carries a source (null when that is gone),
// the record itself otherwise.
inline std::unique_ptr<LiveViewImageInfo> TakeNewestFrame(std::unique_ptr<LiveViewImageInfo> record)
{
    if (!record || !record->m_spNewest)
        return record;
    return record->m_spNewest->TakeNewest();
}
