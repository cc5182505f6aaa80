// General event, type 61: work that a component schedules on a queue (a
// closed session connection, a started showcase, pending tasks, name
// resolution). Internal only: Load and Save fail.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

// The values of COrvelEventGeneral::nType.
enum GeneralEventType : std::uint32_t {
    eGeneralConnectionClosed = 0,
    eGeneralShowcaseReceiving = 2,
    eGeneralProcessTasks = 4,
    eGeneralResolveHostName = 6,
    eGeneralNone = 0xFFFFFFFF,
};

class COrvelEventGeneral : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 0;

    COrvelEventGeneral();

    bool Load(COrvelBaseStorage&) override { return false; }
    bool Save(COrvelBaseStorage&) override { return false; }
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelEventGeneral"; }

    std::uint32_t nType = eGeneralNone;  // a GeneralEventType
};
