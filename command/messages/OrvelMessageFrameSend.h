// A received screen thumbnail, type 29, version 1: a whole kind-5 frame of
// the thumbnail connection, without message header: u32 total length, u8 kind
// 5, three zero bytes, u32 header fields 1 (also 2), 3, 4, 5 and 6 at 8 to 24,
// then the picture bytes to the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/IScreenThumbnailResponseData.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageFrameSend : public COrvelMessageBase, public IScreenThumbnailResponseData {
public:
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kHeadSize = 28;
    static constexpr std::uint8_t kFrameKind = 5;

    COrvelMessageFrameSend();

    // The storage must hold exactly one frame.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string&) const override {}
    std::string GetClassName() const override { return "COrvelMessageFrameSend"; }

    std::uint32_t GetHeaderField1() const override { return m_nHeaderField1; }
    std::uint32_t GetHeaderField2() const override { return m_nHeaderField2; }
    std::uint32_t GetHeaderField3() const override { return m_nHeaderField3; }
    std::uint32_t GetHeaderField4() const override { return m_nHeaderField4; }
    std::uint32_t GetHeaderField5() const override { return m_nHeaderField5; }
    std::uint32_t GetHeaderField6() const override { return m_nHeaderField6; }
    std::uint32_t GetFrameLength() const override { return m_nFrameLength; }
    std::shared_ptr<COrvelMemoryBuffer> GetImageData() const override { return m_spImageData; }
    std::uint16_t GetSenderMcsId() const override { return m_nSenderMcsId; }
    void SetUserId(const std::string& userId) override { m_strUserId = userId; }
    std::string GetUserId() const override { return m_strUserId; }
    std::uint32_t GetPeerAddress() const override { return m_nPeerAddress; }

    std::uint32_t m_nFrameLength = kHeadSize;
    std::uint8_t m_nFrameKind = kFrameKind;
    std::uint32_t m_nHeaderField1 = 0;
    std::uint32_t m_nHeaderField2 = 0;
    std::uint32_t m_nHeaderField3 = 0;
    std::uint32_t m_nHeaderField4 = 0;
    std::uint32_t m_nHeaderField5 = 0;
    std::uint32_t m_nHeaderField6 = 0;
    std::uint16_t m_nSenderMcsId = 0;  // not serialized; set by the thumbnail receiver
    std::uint32_t m_nPeerAddress = 0;  // not serialized; the thumbnail connection's peer, network order
    std::string m_strUserId;           // not serialized; set by the teacher controller
    std::shared_ptr<COrvelMemoryBuffer> m_spImageData;
};
