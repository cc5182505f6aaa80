/*
 * Sets the type code and version and dumps the header; the node, channel and peer fields do not
 * appear in the dump.
 */
#include "command/messages/OrvelSendDataIndication.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelSendDataIndication::COrvelSendDataIndication()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelSendDataIndication), kVersion)
{
}

void COrvelSendDataIndication::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
    }
    ORVEL_CATCH_ALL()
}
