// Demo start, type 34, version 1: the teacher's screen is shown to the
// students. Fields and forms in COrvelMessageDemo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemo.h"

class COrvelMessageDemoStart : public COrvelMessageDemo {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageDemoStart() : COrvelMessageDemo(MessageTypeCode(MessageType::COrvelMessageDemoStart), kVersion) {}

    std::string GetClassName() const override { return "COrvelMessageDemoStart"; }
    std::shared_ptr<COrvelMessageDemo> Copy() const override
    {
        return std::make_shared<COrvelMessageDemoStart>(*this);
    }
};
