/*
 * Carries the student's address and user id behind the message header, in that order in both Load
 * and Save. m_nPeerAddress and m_nSendingNode are not touched here, so on a new object they stay 0
 * through Load until the receiver sets them.
 */
#include "command/messages/OrvelMessageFileTransferReady.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageFileTransferReady::COrvelMessageFileTransferReady()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageFileTransferReady), kVersion)
{
}

bool COrvelMessageFileTransferReady::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage))
            return false;
        if (m_nMsgVersion < 2)
            return true;
        bool result = storage.Read(m_nIpAddr);
        result = storage.Read(m_nSenderMcsId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageFileTransferReady::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        bool result = storage.Write(m_nIpAddr);
        result = storage.Write(m_nSenderMcsId) && result;
        return result;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageFileTransferReady::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        // Logged as one decimal number, not in dotted form: a first octet of 10 alone contributes
        // 10 * 16777216 = 167772160.
        DumpLine(text, "m_nIpAddr", static_cast<std::uint64_t>(m_nIpAddr));
        DumpLine(text, "m_nSenderMcsId", static_cast<std::uint64_t>(m_nSenderMcsId));
    }
    ORVEL_CATCH_ALL()
}
