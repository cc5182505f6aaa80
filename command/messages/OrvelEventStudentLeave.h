// Student-leave event, type 55: a student that left the domain. Internal
// only: Load and Save fail.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelEventStudentLeave : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventStudentLeave();

    bool Load(COrvelBaseStorage&) override { return false; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventStudentLeave"; }

    std::uint32_t m_domain = 0;
    std::uint16_t m_userId = 0;
    std::int64_t m_nodeId = 0;
    // Not a student's leave but its id given to a new session: whatever still
    // names the id names a session that has ended, whether or not its own
    // leave has come yet.
    bool m_bIdHandedOn = false;
};
