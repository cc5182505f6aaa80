// Student-dismiss event, type 20, carrying a dismiss reason. Internal only:
// Load and Save fail.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelEventStudentDismiss : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventStudentDismiss();

    bool Load(COrvelBaseStorage&) override { return false; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventStudentDismiss"; }

    std::uint32_t nReason = 0;  // a DismissReason of the teacher controller
};
