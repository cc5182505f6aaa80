// User-id response, type 10, packet code 107: the user id given to a node.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageUserId.h"

class COrvelMessageUserIdResponse : public COrvelMessageUserId {
public:
    COrvelMessageUserIdResponse() : COrvelMessageUserId(MessageTypeCode(MessageType::COrvelMessageUserIdResponse)) {}

    std::string GetClassName() const override { return "COrvelMessageUserIdResponse"; }
};
