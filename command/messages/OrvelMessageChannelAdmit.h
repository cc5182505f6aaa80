// Channel admit, type 16, packet code 116: users admitted to a private channel.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageChannelAdEx.h"

class COrvelMessageChannelAdmit : public COrvelMessageChannelAdEx {
public:
    COrvelMessageChannelAdmit() : COrvelMessageChannelAdEx(MessageTypeCode(MessageType::COrvelMessageChannelAdmit)) {}

    std::string GetClassName() const override { return "COrvelMessageChannelAdmit"; }
};
