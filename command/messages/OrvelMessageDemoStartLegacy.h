// The demo start command in the 1024-byte legacy command block, for student
// programs that expect it (legacy code 1012).
#pragma once

#include <memory>
#include <string>

#include "command/messages/OrvelMessageDemoStart.h"

class COrvelMessageDemoStartLegacy : public COrvelMessageDemoStart {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    std::string GetClassName() const override { return "COrvelMessageDemoStartLegacy"; }
    std::shared_ptr<COrvelMessageDemo> Copy() const override
    {
        return std::make_shared<COrvelMessageDemoStartLegacy>(*this);
    }
};
