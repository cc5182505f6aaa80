// Command wrapper, type 63, version 1: how a classroom command travels on its
// channel. No two-byte header of its own: the 48-byte command header, which
// older student programs also read, then the inner message exactly as its
// Save writes it.
//
//   0 u16 tag ("NC")        2 u16 command version     4 16-byte category GUID
//  20 i32 unused result    24 u16 unused sender      26 u16 inner message type
//  28 u32 unused handle    32 u32 command id         36 u32 inner message size
//  40 u32 unused pointer   44 u32 unused compressed size
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/OrvelMessageBase.h"
#include "common/OrvelGuid.h"

// The category of commands whose data is a message of type m_nCommandId:
// {8BDA441D-0692-43BC-92A2-BED14BD781C3}.
inline const COrvelGuid guidMCSCommandCategory(
    platform::Uuid{0x8BDA441D, 0x0692, 0x43BC, {0x92, 0xA2, 0xBE, 0xD1, 0x4B, 0xD7, 0x81, 0xC3}});

class COrvelMessageMCSCommand : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kCommandHeaderSize = 48;
    static constexpr std::uint16_t kCommandTag = 0x434E;  // the bytes "NC"

    COrvelMessageMCSCommand();

    // Reads the command header, then creates the inner message of
    // m_nMessageBaseType and loads it. A type without a class, another
    // wrapper or an internal event is refused.
    bool Load(COrvelBaseStorage& storage) override;
    // Measures the inner message into m_nCommandSize and takes its type into
    // m_nMessageBaseType, then writes the header and the inner message.
    bool Save(COrvelBaseStorage& storage) override;
    // Header lines and the command header; the inner message is not dumped.
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageMCSCommand"; }

    // Stores the inner message, releasing the previous one.
    void SetMessage(std::shared_ptr<COrvelMessageBase> message) { m_spMessage = std::move(message); }
    // The inner message; empty when there is none.
    std::shared_ptr<COrvelMessageBase> GetMessage() const { return m_spMessage; }

    std::uint16_t m_nCommandTag = 0;  // senders set kCommandTag
    std::uint16_t m_nCommandVersion = 1;
    COrvelGuid guidCommandCategory = guidMCSCommandCategory;
    std::int32_t m_nUnusedResult = 0;
    std::uint16_t m_nUnusedSender = 0;
    std::uint16_t m_nMessageBaseType = 0;  // Save sets it
    std::uint32_t m_nUnusedHandle = 0;
    std::uint32_t m_nCommandId = 0;  // senders set the inner message's type code
    std::uint32_t m_nCommandSize = 0;  // Save sets it
    std::uint32_t m_nUnusedPointerData = 0;
    std::uint32_t m_nUnusedCompressedSize = 0;

private:
    std::shared_ptr<COrvelMessageBase> m_spMessage;
};
