// Teacher leaving, type 3, version 4: broadcast when the teacher stops
// discovery.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// Names both the computer and the classroom that are going away. The version constant is given to
// new messages and is also the lowest version that Load accepts.
class COrvelMessageTeacherLeaving : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 4;

    COrvelMessageTeacherLeaving();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageTeacherLeaving"; }

    std::string m_strMachineId;
    std::string m_strClassroomId;
};
