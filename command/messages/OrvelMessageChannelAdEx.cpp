/*
 * Reads and writes the body that channel admit and expel share: four fixed members, a u32 count
 * and then that many u16 user ids. Load and Save go through the transport header first and must
 * keep the same member order, because nothing on the wire marks the fields. Dump prints the same
 * members in that order after the header lines.
 */
#include "command/messages/OrvelMessageChannelAdEx.h"

#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

bool COrvelMessageChannelAdEx::Load(COrvelBaseStorage& storage)
{
    try {
        // The version is tested first, so with a wrong one the storage is not read at all.
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint32_t count = 0;
        bool result = storage.Read(m_Domain);
        result = storage.Read(m_owner_id) && result;
        result = storage.Read(m_Channel_id) && result;
        result = storage.Read(m_reason) && result;
        result = storage.Read(count) && result;
        // Ids are taken one by one as they are read, so a count that the
        // bytes do not back costs nothing.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t userId = 0;
            // A missing id ends the load at once; the ids read before it stay in m_vecUserIds.
            if (!storage.Read(userId))
                return false;
            m_vecUserIds.push_back(userId);
        }
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageChannelAdEx::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        bool result = storage.Write(m_Domain);
        result = storage.Write(m_owner_id) && result;
        result = storage.Write(m_Channel_id) && result;
        result = storage.Write(m_reason) && result;
        // The count is sent as a u32 ahead of the ids, which Load needs to know where the list
        // ends. Three ids make a count of 3 and 6 more bytes.
        result = storage.Write(static_cast<std::uint32_t>(m_vecUserIds.size())) && result;
        for (std::uint16_t userId : m_vecUserIds)
            result = storage.Write(userId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageChannelAdEx::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        DumpLine(text, "m_Domain", static_cast<std::uint64_t>(m_Domain));
        DumpLine(text, "m_owner_id", static_cast<std::uint64_t>(m_owner_id));
        DumpLine(text, "m_Channel_id", static_cast<std::uint64_t>(m_Channel_id));
        DumpLine(text, "m_reason", static_cast<std::int64_t>(m_reason));
        DumpLine(text, "nCount", static_cast<std::uint64_t>(m_vecUserIds.size()));
        for (std::uint16_t userId : m_vecUserIds)
            DumpLine(text, "m_vecUserIds[nIndex]", static_cast<std::uint64_t>(userId));
    }
    ORVEL_CATCH_ALL()
}
