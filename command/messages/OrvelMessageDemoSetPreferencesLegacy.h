// The demo preferences command in the 1024-byte legacy command block, for student
// programs that expect it (legacy code 1095).
#pragma once

#include <memory>
#include <string>

#include "command/messages/OrvelMessageDemoSetPreferences.h"

class COrvelMessageDemoSetPreferencesLegacy : public COrvelMessageDemoSetPreferences {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    std::string GetClassName() const override { return "COrvelMessageDemoSetPreferencesLegacy"; }
    std::shared_ptr<COrvelMessageDemo> Copy() const override
    {
        return std::make_shared<COrvelMessageDemoSetPreferencesLegacy>(*this);
    }
};
