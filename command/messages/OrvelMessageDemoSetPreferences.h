// Demo preferences, type 36, version 1: a change of the running demo's
// display option. Fields and forms in COrvelMessageDemo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageDemo.h"

class COrvelMessageDemoSetPreferences : public COrvelMessageDemo {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageDemoSetPreferences()
        : COrvelMessageDemo(MessageTypeCode(MessageType::COrvelMessageDemoSetPreferences), kVersion)
    {
    }

    std::string GetClassName() const override { return "COrvelMessageDemoSetPreferences"; }
    std::shared_ptr<COrvelMessageDemo> Copy() const override
    {
        return std::make_shared<COrvelMessageDemoSetPreferences>(*this);
    }
};
