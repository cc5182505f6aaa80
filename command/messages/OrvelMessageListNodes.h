// List of nodes, type 7, packet code 102.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageList.h"

// Supplies only a type code and a class name; the domain and id list are loaded, saved and dumped
// by COrvelMessageList.
class COrvelMessageListNodes : public COrvelMessageList {
public:
    COrvelMessageListNodes() : COrvelMessageList(MessageTypeCode(MessageType::COrvelMessageListNodes)) {}

    std::string GetClassName() const override { return "COrvelMessageListNodes"; }
};
