/*
 * Reads and writes a command confirmation: the ordinary message header, then six members without
 * padding, 18 bytes in all. Load looks at the version only after the header is read, because a
 * version-0 message ends there. The packet size and signature of the transport base are left out
 * here, so Load, Save and Dump use the plain header methods and not the transport ones.
 */
#include "command/messages/OrvelMessageCommandConfirm.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageCommandConfirm::COrvelMessageCommandConfirm()
    : COrvelMessageTransport(MessageTypeCode(MessageType::COrvelMessageCommandConfirm))
{
}

bool COrvelMessageCommandConfirm::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage))
            return false;
        // A version-0 peer sends the header alone.
        if (m_nMsgVersion == 0)
            return true;
        bool result = storage.Read(m_nSendingNode);
        result = storage.Read(m_nDomain) && result;
        result = storage.Read(m_nSenderId) && result;
        result = storage.Read(m_nChannelId) && result;
        // The priority is a single byte here, while the channel send record gives it a u32; the
        // two layouts cannot be exchanged.
        result = storage.Read(m_nPriority) && result;
        result = storage.Read(m_nSegmentation) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageCommandConfirm::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        // The body follows the header whatever the version is; only Load makes a difference there.
        bool result = storage.Write(m_nSendingNode);
        result = storage.Write(m_nDomain) && result;
        result = storage.Write(m_nSenderId) && result;
        result = storage.Write(m_nChannelId) && result;
        result = storage.Write(m_nPriority) && result;
        result = storage.Write(m_nSegmentation) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageCommandConfirm::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nSendingNode", static_cast<std::int64_t>(m_nSendingNode));
        DumpLine(text, "m_nDomain", static_cast<std::uint64_t>(m_nDomain));
        DumpLine(text, "m_nSenderId", static_cast<std::uint64_t>(m_nSenderId));
        DumpLine(text, "m_nChannelId", static_cast<std::uint64_t>(m_nChannelId));
        DumpLine(text, "m_nPriority", static_cast<std::uint64_t>(m_nPriority));
        DumpLine(text, "m_nSegmentation", static_cast<std::uint64_t>(m_nSegmentation));
    }
    ORVEL_CATCH_ALL()
}
