// Remote-control frame end, type 50, version 1.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageScreenTilesFrameEnd.h"

// Gives the inherited screen-tiles frame end its own type code, version and class name; loading
// and saving are not redefined here, so a change in the base class affects this message too.
class COrvelMessageRemoteControlFrameEnd : public COrvelMessageScreenTilesFrameEnd {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageRemoteControlFrameEnd()
        : COrvelMessageScreenTilesFrameEnd(MessageTypeCode(MessageType::COrvelMessageRemoteControlFrameEnd), kVersion)
    {
    }

    std::string GetClassName() const override { return "COrvelMessageRemoteControlFrameEnd"; }
};
