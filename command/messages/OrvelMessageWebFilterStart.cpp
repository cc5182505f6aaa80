/*
 * Loads, saves and dumps a command that is nothing but the shared message header. Load and Save
 * log a failure of the header step and return false.
 */
#include "command/messages/OrvelMessageWebFilterStart.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageWebFilterStart::COrvelMessageWebFilterStart()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageWebFilterStart), kVersion)
{
}

bool COrvelMessageWebFilterStart::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage)) {
            // Written through the packet line scope because a peer's bytes cause it, and repeated
            // bad packets could otherwise fill the log.
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageWebFilterStart::Load - failed to load base class.");
            return false;
        }
        // A header can load well and still name another command, which must not pass for a start.
        if (m_nMsgType != MessageTypeCode(MessageType::COrvelMessageWebFilterStart)) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageWebFilterStart::Load - invalid message type.");
            return false;
        }
        // A newer version does not stop the load; the header is still accepted.
        WarnNewerVersion("COrvelMessageWebFilterStart::Load");
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageWebFilterStart::Save(COrvelBaseStorage& storage)
{
    try {
        if (SaveHeader(storage))
            return true;
        orvel::log::Write(orvel::log::Error, "COrvelMessageWebFilterStart::Save - failed to save base class.");
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageWebFilterStart::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
    }
    ORVEL_CATCH_ALL()
}
