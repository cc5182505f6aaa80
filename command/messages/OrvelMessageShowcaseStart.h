// Showcase start, type 43, version 2: one student's screen is shown to the
// others. Version 2 writes the screen-tiles fields without a message header
// and then u16 m_nPresenterMcsId (17 bytes); version 1 is the legacy command
// block with code 1028.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageScreenTilesBase.h"

class COrvelMessageShowcaseStart : public COrvelMessageScreenTilesBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageShowcaseStart()
        : COrvelMessageScreenTilesBase(MessageTypeCode(MessageType::COrvelMessageShowcaseStart), kVersion)
    {
    }

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    std::string GetClassName() const override { return "COrvelMessageShowcaseStart"; }
    // A zeroed block with the code 1028 and the port.
    bool SaveLegacyCommand(COrvelBaseStorage& storage) override;

    std::uint16_t m_nPresenterMcsId = 0;   // from version 2: the presenting student's user id
    // Not serialized:
    std::uint16_t m_nSenderUserId = 0;     // set by the packet parser after a legacy load
    std::uint16_t m_nSenderChannelId = 0;  // likewise
    int m_nPresenterConfirmed = 0;         // the class connector's presenter-confirmed flag
};
