/*
 * Reads and writes the connection details for screen tiles in one of two encodings, chosen by the
 * message version. Version 1 uses the legacy block, which this class can decode itself but leaves
 * to the derived class to write; other versions go field by field. Both paths of Load fill the
 * same five members, so later users need not know which encoding arrived.
 */
#include "command/messages/OrvelMessageScreenTilesBase.h"

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelLegacyScreenPackets.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
namespace legacy = orvel::legacy;

bool COrvelMessageScreenTilesBase::LoadLegacyCommand(COrvelBaseStorage& storage)
{
    try {
        const std::uint8_t* block = nullptr;
        std::uint32_t size = 0;
        // Only a minimum is required, so a longer buffer is accepted and the rest of it is
        // ignored.
        if (!legacy::StoredBytes(storage, block, size) || size < legacy::kCommandBlockMinSize)
            return false;
        const auto code = LoadLe<std::uint32_t>(block);
        // Either code is accepted whichever derived class is loading; the code is not compared
        // with the message's own type.
        if (code != legacy::kCodeRemoteControl && code != legacy::kCodeShowcase)
            return false;
        const auto flags = LoadLe<std::uint32_t>(block + legacy::kBlockFlags);
        // The flag is inverted: when the bit is set the option is 0, when it is clear the option
        // is 1.
        m_eDisplayOption = (flags & legacy::kFlagDisplayOptionZero) ? 0 : 1;
        m_nMulticastBroadcastAddr = LoadLe<std::uint32_t>(block + legacy::kBlockMulticastBroadcastAddr);
        m_nIpAddress = LoadLe<std::uint32_t>(block + legacy::kBlockTeacherAddr);
        m_nPort = LoadLe<std::uint16_t>(block + legacy::kBlockPort);
        m_nDemoId = LoadLe<std::uint32_t>(block + legacy::kBlockDemoId);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageScreenTilesBase::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion == 1)
            return LoadLegacyCommand(storage);
        std::uint8_t displayOption = 0;
        // Read through a one-byte temporary because the member is 32 bits wide; on failure the
        // member keeps its old value.
        bool result = storage.ReadUInt8(displayOption);
        if (result)
            m_eDisplayOption = displayOption;
        // The read stands to the left of &&, so each field is attempted even after an earlier one
        // failed, and one failure makes the final result false. The order must stay the same as in
        // Save.
        result = storage.Read(m_nIpAddress) && result;
        result = storage.Read(m_nPort) && result;
        result = storage.Read(m_nMulticastBroadcastAddr) && result;
        result = storage.Read(m_nDemoId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageScreenTilesBase::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion == 1)
            return SaveLegacyCommand(storage);
        // Only the low eight bits are written: 256 goes out as 0, and -1 goes out as 255 and loads
        // back as 255.
        bool result = storage.WriteUInt8(static_cast<std::uint8_t>(m_eDisplayOption));
        result = storage.Write(m_nIpAddress) && result;
        result = storage.Write(m_nPort) && result;
        result = storage.Write(m_nMulticastBroadcastAddr) && result;
        result = storage.Write(m_nDemoId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageScreenTilesBase::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_eDisplayOption", static_cast<std::int64_t>(m_eDisplayOption));
        DumpLine(text, "m_nIpAddress", static_cast<std::uint64_t>(m_nIpAddress));
        DumpLine(text, "m_nMulticastBroadcastAddr", static_cast<std::uint64_t>(m_nMulticastBroadcastAddr));
        DumpLine(text, "m_nPort", static_cast<std::uint64_t>(m_nPort));
        DumpLine(text, "m_nDemoId", static_cast<std::uint64_t>(m_nDemoId));
    }
    ORVEL_CATCH_ALL()
}
