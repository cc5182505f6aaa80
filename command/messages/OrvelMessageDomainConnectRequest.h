// Domain connect request, type 5, packet code 100: opens the session on a
// connection.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDomainConnect.h"

class COrvelMessageDomainConnectRequest : public COrvelMessageDomainConnect {
public:
    COrvelMessageDomainConnectRequest() : COrvelMessageDomainConnect(MessageTypeCode(MessageType::COrvelMessageDomainConnectRequest)) {}

    std::string GetClassName() const override { return "COrvelMessageDomainConnectRequest"; }
};
