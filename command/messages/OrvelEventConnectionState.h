// Connection-state event, type 19: the class connector reports that a
// classroom connection is up (0) or down (2). Internal only: Load and Save fail.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// The values of COrvelEventConnectionState::nState.
enum ClassroomConnectionState : std::uint32_t {
    eClassroomConnected = 0,
    eClassroomDisconnected = 2,
};

class COrvelEventConnectionState : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventConnectionState();

    bool Load(COrvelBaseStorage&) override { return false; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventConnectionState"; }

    std::uint32_t nState = eClassroomDisconnected;  // a ClassroomConnectionState
};
