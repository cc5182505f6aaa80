// Student leaving, type 4, version 4: a student computer that leaves.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// Adds one string to the message header. The version constant serves both as the version given to
// a new message and as the lowest one that Load accepts.
class COrvelMessageStudentLeaving : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 4;

    COrvelMessageStudentLeaving();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageStudentLeaving"; }

    std::string m_strMachineId;
};
