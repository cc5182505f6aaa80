// User-id request, type 9, packet code 106: a node asking for its user id.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageUserId.h"

class COrvelMessageUserIdRequest : public COrvelMessageUserId {
public:
    COrvelMessageUserIdRequest() : COrvelMessageUserId(MessageTypeCode(MessageType::COrvelMessageUserIdRequest)) {}

    std::string GetClassName() const override { return "COrvelMessageUserIdRequest"; }
};
