/*
 * Reads and writes the fixed body that the channel join request and response share, placed after
 * the transport header. The reserved fields are written as zero and their values are dropped on
 * reading. Load and Save must list the same widths in the same order, since the position alone
 * identifies a field.
 */
#include "command/messages/OrvelMessageChannelJoin.h"

#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

bool COrvelMessageChannelJoin::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint32_t reserved32 = 0;
        std::uint16_t reserved16 = 0;
        bool result = storage.Read(m_nDomain);
        // This filler puts the 64-bit node id at offset 8 of the body. It has to be read although
        // its value is unused, or each later field would be taken four bytes too early.
        result = storage.Read(reserved32) && result;
        result = storage.Read(m_nNodeId) && result;
        result = storage.Read(m_nUserId) && result;
        result = storage.Read(m_nChannelId) && result;
        result = storage.Read(m_nResult) && result;
        result = storage.Read(m_nOwnerId) && result;
        // The owner id ends at offset 26, so these 4 and 2 reserved bytes bring the body to 32.
        result = storage.Read(reserved32) && result;
        result = storage.Read(reserved16) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageChannelJoin::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        bool result = storage.Write(m_nDomain);
        // The braces fix the type of the zero, and with it the number of bytes written; a plain 0
        // would be an int.
        result = storage.Write(std::uint32_t{0}) && result;
        result = storage.Write(m_nNodeId) && result;
        result = storage.Write(m_nUserId) && result;
        result = storage.Write(m_nChannelId) && result;
        result = storage.Write(m_nResult) && result;
        result = storage.Write(m_nOwnerId) && result;
        result = storage.Write(std::uint32_t{0}) && result;
        result = storage.Write(std::uint16_t{0}) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageChannelJoin::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        DumpLine(text, "m_nDomain", static_cast<std::uint64_t>(m_nDomain));
        DumpLine(text, "m_nNodeId", static_cast<std::int64_t>(m_nNodeId));
        DumpLine(text, "m_nUserId", static_cast<std::uint64_t>(m_nUserId));
        DumpLine(text, "m_nChannelId", static_cast<std::uint64_t>(m_nChannelId));
        DumpLine(text, "m_nResult", static_cast<std::int64_t>(m_nResult));
        DumpLine(text, "m_nOwnerId", static_cast<std::uint64_t>(m_nOwnerId));
    }
    ORVEL_CATCH_ALL()
}
