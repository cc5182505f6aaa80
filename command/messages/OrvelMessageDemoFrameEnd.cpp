/*
 * Writes and reads the fixed-size packet that ends a demo frame, without a message header. Both
 * directions need message version 1 and a storage that holds this one packet and nothing else.
 * m_header goes to the packet builder on save and is decoded from the bytes after the length word
 * on load.
 */
#include "command/messages/OrvelMessageDemoFrameEnd.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

namespace legacy = orvel::legacy;

COrvelMessageDemoFrameEnd::COrvelMessageDemoFrameEnd()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageDemoFrameEnd), kVersion)
{
}

bool COrvelMessageDemoFrameEnd::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        std::uint8_t packet[legacy::kFrameEndPacketSize];
        legacy::BuildFrameEndPacket(packet, m_header);
        storage.WriteBytes(packet, sizeof packet);
        std::uint32_t size = 0;
        // The size decides the result in place of the write's return value: with 20 bytes already
        // stored, the total would be 40 and the save fails.
        return storage.GetSize(size) && size == legacy::kFrameEndPacketSize;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoFrameEnd::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const std::uint8_t* bytes = nullptr;
        std::uint32_t size = 0;
        // The order matters: the size must be known to be right before the length word is read
        // through the pointer.
        if (!legacy::StoredBytes(storage, bytes, size) || size != legacy::kFrameEndPacketSize ||
            orvel::storage::LoadLe<std::uint32_t>(bytes) != legacy::kFrameEndPacketSize)
            return false;
        return m_header.Decode(bytes + 4, size - 4);
    }
    ORVEL_CATCH_ALL(false)
}
