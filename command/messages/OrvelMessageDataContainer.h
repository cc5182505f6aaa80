// Data container, type 57, version 2: an opaque payload of a
// numbered kind between teacher and students. Wire form after the header:
// u32 m_nType, u32 payload byte count n, n bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/IDataContainer.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDataContainer : public COrvelMessageBase, public IDataContainer {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageDataContainer();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageDataContainer"; }

    std::uint32_t GetType() const override { return m_nType; }
    std::uint32_t GetDataSize() const override { return m_spData ? m_spData->GetSize() : 0; }
    bool GetData(std::shared_ptr<COrvelMemoryBuffer>& data) const override;
    std::string GetUserId() const override { return m_strUserId; }
    std::uint32_t GetPeerAddress() const override { return m_nPeerAddress; }

    // Replaces the payload by a copy of `count` bytes; false, payload kept,
    // for 0 bytes or a null source; otherwise whether all bytes were copied.
    bool SetData(std::uint32_t count, const void* source);
    void SetUserId(const std::string& userId) { m_strUserId = userId; }
    std::uint16_t GetSenderMcsId() const { return m_nSenderMcsId; }
    void SetSenderMcsId(std::uint16_t senderMcsId) { m_nSenderMcsId = senderMcsId; }

    std::uint32_t m_nType = 0;                      // the payload kind (DataContainerKind)
    std::shared_ptr<COrvelMemoryBuffer> m_spData;   // the payload; empty when there is none
    std::string m_strUserId;                        // not serialized; set by the teacher controller
    std::uint16_t m_nSenderMcsId = 0;               // not serialized; set by the class connector
    std::uint32_t m_nPeerAddress = 0;  // not serialized; the session connection's peer, network order; 0 unknown
};
