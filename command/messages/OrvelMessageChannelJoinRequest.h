// Channel join request, type 11, packet code 112.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageChannelJoin.h"

// Gives the shared join body its request type code and class name; loading, saving and dumping all
// come from the base class.
class COrvelMessageChannelJoinRequest : public COrvelMessageChannelJoin {
public:
    COrvelMessageChannelJoinRequest() : COrvelMessageChannelJoin(MessageTypeCode(MessageType::COrvelMessageChannelJoinRequest)) {}

    std::string GetClassName() const override { return "COrvelMessageChannelJoinRequest"; }
};
