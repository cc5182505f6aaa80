/*
 * Handles the stop command, whose content is the shared message header alone, in the same steps as
 * the start command. The type code is what tells the two apart.
 */
#include "command/messages/OrvelMessageWebFilterStop.h"

#include "command/messages/MessageType.h"
#include "command/messages/OrvelBaseStorage.h"
#include "command/messages/OrvelPacketLineScope.h"
#include "platform/log/OrvelLogger.h"

COrvelMessageWebFilterStop::COrvelMessageWebFilterStop()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageWebFilterStop), kVersion)
{
}

bool COrvelMessageWebFilterStop::Load(COrvelBaseStorage& storage)
{
    try {
        if (!LoadHeader(storage)) {
            // Limited per line and peer while a scope is alive, since the sender decides how often
            // this happens.
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageWebFilterStop::Load - failed to load base class.");
            return false;
        }
        // Start and stop have the same two-byte shape, so without this test a start header would
        // load here as a stop.
        if (m_nMsgType != MessageTypeCode(MessageType::COrvelMessageWebFilterStop)) {
            COrvelPacketLineScope::Write(orvel::log::Error, "COrvelMessageWebFilterStop::Load - invalid message type.");
            return false;
        }
        WarnNewerVersion("COrvelMessageWebFilterStop::Load");
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageWebFilterStop::Save(COrvelBaseStorage& storage)
{
    try {
        if (SaveHeader(storage))
            return true;
        // Written straight to the log, without the limiter, because saving is this program's own
        // act and not a peer's.
        orvel::log::Write(orvel::log::Error, "COrvelMessageWebFilterStop::Save - failed to save base class.");
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

void COrvelMessageWebFilterStop::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
    }
    ORVEL_CATCH_ALL()
}
