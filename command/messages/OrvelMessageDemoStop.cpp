/*
 * Reads and writes a channel id behind the message header, and on load also accepts the older form
 * that ends after the header.
 */
#include "command/messages/OrvelMessageDemoStop.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageDemoStop::COrvelMessageDemoStop()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageDemoStop), kVersion)
{
}

bool COrvelMessageDemoStop::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage))
            return false;
        // Reading on would fail or take bytes that are no channel id, so m_nChannelId keeps its
        // value, 0 in a new object.
        if (m_nMsgVersion < 2)
            return true;
        return storage.Read(m_nChannelId);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoStop::Save(COrvelBaseStorage& storage)
{
    try {
        if (!SaveHeader(storage))
            return false;
        return storage.Write(m_nChannelId);
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageDemoStop::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
        DumpLine(text, "m_nChannelId", static_cast<std::uint64_t>(m_nChannelId));
    }
    ORVEL_CATCH_ALL()
}
