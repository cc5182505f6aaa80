// A received live-view frame, type 33, version 1: a kind-6 frame of the
// thumbnail connection, without message header: u32 length, u8 kind, three
// zero bytes, u32 kept as it came, u32 field 1, u16 field 3, u16 field 2,
// u32 field 4 (written as 8), u32 chunk count, then the chunks, each u32 n,
// u16 x, y, width, height and n image bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMemoryBuffer;

class COrvelMessageLiveViewFrameSend : public COrvelMessageBase, public IScreenLiveViewFrame {
public:
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kHeadSize = 28;
    static constexpr std::uint32_t kChunkHeadSize = 12;

    COrvelMessageLiveViewFrameSend();

    // Chunks are read only as far as the stored bytes reach.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string&) const override {}
    std::string GetClassName() const override { return "COrvelMessageLiveViewFrameSend"; }

    std::uint32_t GetHeaderField1() const override { return m_nHeaderField1; }
    std::uint16_t GetHeaderField2() const override { return m_nHeaderField2; }
    std::uint16_t GetHeaderField3() const override { return m_nHeaderField3; }
    std::uint32_t GetHeaderField4() const override { return m_nHeaderField4; }
    std::uint32_t GetChunkCount() const override { return m_nChunkCount; }
    bool GetChunk(std::uint16_t index, std::uint16_t& x, std::uint16_t& y, std::uint16_t& width,
                  std::uint16_t& height, const void*& data, int& count) const override;
    std::uint16_t GetSenderMcsId() const override { return m_nSenderMcsId; }
    void SetUserId(const std::string& userId) override { m_strUserId = userId; }
    std::string GetUserId() const override { return m_strUserId; }
    std::uint32_t GetPeerAddress() const override { return m_nPeerAddress; }

    std::uint32_t m_nFrameLength = kHeadSize;
    std::uint8_t m_nFrameKind = 0;
    std::uint32_t m_nReserved = 0;  // the u32 at offset 8, kept as received
    std::uint32_t m_nHeaderField1 = 0;
    std::uint16_t m_nHeaderField2 = 0;
    std::uint16_t m_nHeaderField3 = 0;
    std::uint32_t m_nHeaderField4 = 0;
    std::uint32_t m_nChunkCount = 0;
    std::vector<std::shared_ptr<COrvelMemoryBuffer>> m_vChunks;  // each a whole chunk with its head
    std::uint16_t m_nSenderMcsId = 0;  // not serialized; set by the thumbnail receiver
    std::uint32_t m_nPeerAddress = 0;  // not serialized; the thumbnail connection's peer, network order
    std::string m_strUserId;           // not serialized; set by the teacher controller
};
