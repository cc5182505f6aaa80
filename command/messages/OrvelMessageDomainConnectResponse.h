// Domain connect response, type 6, packet code 101: the answer to a domain
// connect request.
#pragma once

#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDomainConnect.h"

class COrvelMessageDomainConnectResponse : public COrvelMessageDomainConnect {
public:
    COrvelMessageDomainConnectResponse() : COrvelMessageDomainConnect(MessageTypeCode(MessageType::COrvelMessageDomainConnectResponse)) {}

    std::string GetClassName() const override { return "COrvelMessageDomainConnectResponse"; }
};
