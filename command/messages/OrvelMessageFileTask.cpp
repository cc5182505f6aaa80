/*
 * Builds the job item with its own type code; the base does the rest.
 */
#include "command/messages/OrvelMessageFileTask.h"

#include "command/messages/MessageType.h"

COrvelMessageFileTask::COrvelMessageFileTask()
    : COrvelMessageTransportBase(MessageTypeCode(MessageType::COrvelMessageFileTask))
{
}
