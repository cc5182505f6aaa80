// Channel join response, type 12, packet code 113.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageChannelJoin.h"

// Gives the shared join body its response type code and class name; loading, saving and dumping
// all come from the base class.
class COrvelMessageChannelJoinResponse : public COrvelMessageChannelJoin {
public:
    COrvelMessageChannelJoinResponse() : COrvelMessageChannelJoin(MessageTypeCode(MessageType::COrvelMessageChannelJoinResponse)) {}

    std::string GetClassName() const override { return "COrvelMessageChannelJoinResponse"; }
};
