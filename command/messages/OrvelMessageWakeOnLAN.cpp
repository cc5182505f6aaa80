/*
 * Gives the command its type code and version when it is built.
 */
#include "command/messages/OrvelMessageWakeOnLAN.h"

#include "command/messages/MessageType.h"

COrvelMessageWakeOnLAN::COrvelMessageWakeOnLAN()
    : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageWakeOnLAN), kVersion)
{
}
