/*
 * Supplies only the type code; Load, Save and Dump are the common base's.
 */
#include "command/messages/OrvelMessageFileTransferStop.h"

#include "command/messages/MessageType.h"

COrvelMessageFileTransferStop::COrvelMessageFileTransferStop()
    : COrvelMessageFileTransferBase(MessageTypeCode(MessageType::COrvelMessageFileTransferStop))
{
}
