// What a demonstration start or change tells the application: its display
// option. Immutable, so the application may keep it and read it from any
// thread.
#pragma once

#include <cstdint>

#include "command/IDemoData.h"

class CDemoDataImpl : public IDemoData {
public:
    explicit CDemoDataImpl(std::uint8_t displayOption) : m_nDisplayOption(displayOption) {}

    std::uint8_t GetDisplayOption() const override { return m_nDisplayOption; }

private:
    const std::uint8_t m_nDisplayOption;
};
