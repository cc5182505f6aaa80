/*
 * Carries a domain number and a counted list of u64 node ids behind the transport header. Load
 * checks the object's version before it reads anything, then takes domain, count and ids in the
 * order in which Save writes them.
 */
#include "command/messages/OrvelMessageList.h"

#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

bool COrvelMessageList::Load(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint32_t count = 0;
        if (!storage.Read(m_domain) || !storage.Read(count))
            return false;
        // Entries are taken one by one as they are read, so a count that the
        // bytes do not back costs nothing.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t nodeId = 0;
            // A count of 3 with bytes for only two ids ends here with false, while the two ids
            // already read stay in the list; callers must go by the result, not by the list.
            if (!storage.Read(nodeId))
                return false;
            m_vecNodeIds.push_back(nodeId);
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageList::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        // Domain at 0 and count at 4 go out as one block; with three ids the part after the
        // transport header is 8 + 3 * 8 = 32 bytes.
        std::uint8_t head[8];
        orvel::storage::StoreLe(head, m_domain);
        orvel::storage::StoreLe(head + 4, static_cast<std::uint32_t>(m_vecNodeIds.size()));
        bool result = storage.WriteBytes(head, sizeof head);
        for (std::uint64_t nodeId : m_vecNodeIds)
            result = storage.Write(nodeId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageList::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        DumpLine(text, "m_domain", static_cast<std::uint64_t>(m_domain));
        // Each id gets the same literal label, so only the order of the lines shows its position.
        for (std::uint64_t nodeId : m_vecNodeIds)
            DumpLine(text, "m_vecNodeIds[nIndex]", nodeId);
    }
    ORVEL_CATCH_ALL()
}
