/*
 * Stamps the frame-request event with its type code and version; with no members to show, the dump
 * is the header alone.
 */
#include "command/messages/OrvelEventRequestFrame.h"

#include "command/messages/MessageType.h"
#include "platform/log/OrvelLogger.h"

COrvelEventRequestFrame::COrvelEventRequestFrame()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelEventRequestFrame), kVersion)
{
}

void COrvelEventRequestFrame::Dump(std::string& text) const
{
    try {
        DumpHeader(text);
    }
    ORVEL_CATCH_ALL()
}
