/*
 * Reads, writes and prints a list of users tied to one domain. Load and Save share one layout, a
 * transport header, eight bytes of domain and entry count, then a fixed-size record per user, so a
 * change to one must be mirrored in the other. GetUserInfo gives bounds-checked access to the same
 * list.
 */
#include "command/messages/OrvelMessageDeleteListUsers.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelStorageEncoding.h"
#include "platform/log/OrvelLogger.h"

using orvel::storage::LoadLe;
using orvel::storage::StoreLe;

COrvelMessageDeleteListUsers::COrvelMessageDeleteListUsers()
    : COrvelMessageTransport(MessageTypeCode(MessageType::COrvelMessageDeleteListUsers))
{
}

bool COrvelMessageDeleteListUsers::Load(COrvelBaseStorage& storage)
{
    try {
        // The version test runs before the header is read, so it looks at the version the object
        // already holds.
        if (m_nMsgVersion != kVersion || !LoadTransportHeader(storage))
            return false;
        std::uint8_t head[8];
        if (!storage.ReadBytes(head, sizeof head))
            return false;
        m_domain = LoadLe<std::uint32_t>(head);
        const auto count = LoadLe<std::uint32_t>(head + 4);
        // Entries are taken one by one as they are read, so a count that the
        // bytes do not back costs nothing.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t entry[kEntrySize];
            if (!storage.ReadBytes(entry, sizeof entry))
                return false;
            // Bytes 2 to 7 of the record are skipped. After a short read the entries taken so far
            // stay in the list, so it is complete only when Load returns true.
            m_vecUserInfo.push_back({LoadLe<std::uint16_t>(entry), LoadLe<std::int64_t>(entry + 8)});
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDeleteListUsers::Save(COrvelBaseStorage& storage)
{
    try {
        if (m_nMsgVersion != kVersion || !SaveTransportHeader(storage))
            return false;
        std::uint8_t head[8];
        StoreLe(head, m_domain);
        // The count goes before the records because Load relies on it to know how many to read.
        // Three users give 8 + 3 * 16 = 56 bytes after the transport header.
        StoreLe(head + 4, static_cast<std::uint32_t>(m_vecUserInfo.size()));
        bool result = storage.WriteBytes(head, sizeof head);
        for (const UserInfo& info : m_vecUserInfo) {
            // Neither store below touches bytes 2 to 7; without the zeroing they would carry stack
            // contents onto the wire.
            std::uint8_t entry[kEntrySize] = {};
            StoreLe(entry, info.nUserId);
            StoreLe(entry + 8, info.nNodeId);
            // The write stands left of && so that it runs even after an earlier failure, while
            // result stays false.
            result = storage.WriteBytes(entry, sizeof entry) && result;
        }
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDeleteListUsers::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpTransportHeader(text);
        DumpLine(text, "m_domain", static_cast<std::uint64_t>(m_domain));
        for (const UserInfo& info : m_vecUserInfo) {
            DumpLine(text, "m_vecUserInfo[nIndex].nUserId", static_cast<std::uint64_t>(info.nUserId));
            DumpLine(text, "m_vecUserInfo[nIndex].nNodeId", static_cast<std::int64_t>(info.nNodeId));
        }
    }
    ORVEL_CATCH_ALL()
}

bool COrvelMessageDeleteListUsers::GetUserInfo(std::uint32_t index, std::uint16_t& userId, std::int64_t& nodeId) const
{
    // An empty list has size 0, so even index 0 is refused here.
    if (index >= m_vecUserInfo.size()) {
        orvel::log::Write(orvel::log::Error, "COrvelMessageDeleteListUsers::GetUserInfo - invalid index.");
        return false;
    }
    userId = m_vecUserInfo[index].nUserId;
    nodeId = m_vecUserInfo[index].nNodeId;
    return true;
}
