// Channel expel, type 17, packet code 117: users expelled from a private
// channel.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageChannelAdEx.h"

class COrvelMessageChannelExpel : public COrvelMessageChannelAdEx {
public:
    COrvelMessageChannelExpel() : COrvelMessageChannelAdEx(MessageTypeCode(MessageType::COrvelMessageChannelExpel)) {}

    std::string GetClassName() const override { return "COrvelMessageChannelExpel"; }
};
