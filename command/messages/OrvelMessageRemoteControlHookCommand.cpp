/*
 * Translates one remote input event between an 11-byte packet and the message fields. The packet
 * has two u32 values whose meaning depends on the kind byte, so Load copies them into the key or
 * the mouse fields and also keeps the first in m_dwParam. Save builds the packet from m_dwParam
 * and the second value that fits the type. Kinds on the wire start at 0, while m_eCommandType
 * starts at 1 so that 0 can mean invalid.
 */
#include "command/messages/OrvelMessageRemoteControlHookCommand.h"

#include <cstdio>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

COrvelMessageRemoteControlHookCommand::COrvelMessageRemoteControlHookCommand()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageRemoteControlHookCommand), kVersion)
{
}

bool COrvelMessageRemoteControlHookCommand::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != 1)
            return false;
        const std::uint8_t* packet = nullptr;
        std::uint32_t size = 0;
        if (!orvel::legacy::StoredBytes(storage, packet, size) || size < kPacketSize)
            return false;
        // Kept for the dump only; it is not compared with the stored size, and Save writes 11
        // regardless.
        m_nLength = LoadLe<std::uint16_t>(packet);
        // Read as signed, so bytes from 0x80 up become negative and end in the default case.
        const auto kind = static_cast<std::int8_t>(packet[2]);
        const auto param = LoadLe<std::uint32_t>(packet + 3);
        const auto second = LoadLe<std::uint32_t>(packet + 7);
        switch (kind) {
        case 0:
            m_eCommandType = eKey;
            // The fields of the other kinds are not reset: after a key event, the mouse fields
            // still hold what they had before.
            m_dwKeyScanCode = param;
            m_dwParam = param;
            m_dwVirtualKey = second;
            return true;
        case 1:
            m_eCommandType = eMouse;
            m_dwMousePos = param;
            m_dwParam = param;
            m_dwMouseButtonFlags = second;
            return true;
        case 2:
        case 3:
            // Wire kind 2 becomes eCommand3 and 3 becomes eCommand4; the second value is ignored
            // for both.
            m_eCommandType = static_cast<std::int8_t>(kind + 1);
            m_dwParam = param;
            return true;
        default:
            m_eCommandType = eInvalid;
            return false;
        }
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageRemoteControlHookCommand::Save(COrvelBaseStorage& storage)
{
    try {
        // This range keeps the subtraction below within kinds 0 to 3 and refuses eInvalid.
        if (m_nMsgVersion != 1 || m_eCommandType < eKey || m_eCommandType > eCommand4)
            return false;
        std::uint8_t packet[kPacketSize] = {};
        StoreLe(packet, static_cast<std::uint16_t>(kPacketSize));
        packet[2] = static_cast<std::uint8_t>(m_eCommandType - 1);
        // Taken from m_dwParam even for keys and mouse, so a sender must set it; setting only
        // m_dwKeyScanCode or m_dwMousePos has no effect on the packet.
        StoreLe(packet + 3, m_dwParam);
        const std::uint32_t second =
            m_eCommandType == eKey ? m_dwVirtualKey : (m_eCommandType == eMouse ? m_dwMouseButtonFlags : 0);
        StoreLe(packet + 7, second);
        return storage.WriteBytes(packet, kPacketSize);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageRemoteControlHookCommand::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nLength", static_cast<std::uint64_t>(m_nLength));
        DumpLine(text, "static_cast<orvel::v_int8_t>(m_eCommandType)", static_cast<std::int64_t>(m_eCommandType));
        DumpLine(text, "m_dwMousePos", static_cast<std::uint64_t>(m_dwMousePos));
        DumpLine(text, "m_dwMouseButtonFlags", static_cast<std::uint64_t>(m_dwMouseButtonFlags));
        DumpLine(text, "m_dwKeyScanCode", static_cast<std::uint64_t>(m_dwKeyScanCode));
        char hex[16];
        // The longest text is 0x and eight digits, 11 characters with the terminator, so 16 is
        // enough.
        std::snprintf(hex, sizeof hex, "0x%x", m_dwVirtualKey);
        DumpLine(text, "m_dwVirtualKey", std::string(hex));
        DumpLine(text, "m_dwParam", static_cast<std::uint64_t>(m_dwParam));
    }
    ORVEL_CATCH_ALL()
}
