// Base of the session-layer messages (types 5 to 17) and of the command
// confirmation (54). A session packet begins with a 16-byte packet header
// instead of the two-byte message header:
//   u32 size of the whole packet, u32 signature "T125", u32 packet code, u32 0.
// The version of these classes is never transmitted and stays 1.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// The packet code of a session-layer type code (5 to 17), 0 for any other.
std::uint32_t MessageTypeToLegacyCode(int type);
// The type code of a packet code (100 to 117, not 104, 110, 111, 114, 115), 0 for any other.
int LegacyCodeToMessageType(std::uint32_t code);

class COrvelMessageTransport : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kSignature = 0x35323154;  // the bytes "T125"
    static constexpr std::uint32_t kPacketHeaderSize = 16;

    // Reads the packet header: false when short, when the signature is wrong
    // or when the packet code does not name this object's type. The fourth
    // word is not checked.
    bool LoadTransportHeader(COrvelBaseStorage& storage);
    // Appends the m_dwSize and m_dwSign lines.
    void DumpTransportHeader(std::string& text) const;

    // The whole packet's size, header included; written as it stands (the
    // packet writer sets it before saving).
    std::uint32_t m_dwSize = 0;
    std::uint32_t m_dwSign = kSignature;

protected:
    explicit COrvelMessageTransport(int type) : COrvelMessageBase(type, kVersion) {}

    // The 16-byte packet header in one write.
    bool SaveTransportHeader(COrvelBaseStorage& storage) const;
};
