// List of users, type 8, packet code 103.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageList.h"

// Differs from the node list only in type code and class name; all reading, writing and dumping is
// inherited from COrvelMessageList.
class COrvelMessageListUsers : public COrvelMessageList {
public:
    COrvelMessageListUsers() : COrvelMessageList(MessageTypeCode(MessageType::COrvelMessageListUsers)) {}

    std::string GetClassName() const override { return "COrvelMessageListUsers"; }
};
