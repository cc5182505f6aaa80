// Demo cursor, type 40, version 1: the cursor position. At version 1 it is
// written as the 18-byte cursor packet of the demo connections and never
// loaded (received cursor packets are read by the demo engine); at any other
// version as the header and two i16.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDemoMoveCursor : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageDemoMoveCursor();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageDemoMoveCursor"; }

    std::int16_t m_nXPosition = -1;
    std::int16_t m_nYPosition = -1;
};
