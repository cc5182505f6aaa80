// Remote-control input event, type 48, version 1, as an 11-byte packet:
// u16 length (11), i8 kind (0 key, 1 mouse, 2, 3), u32 parameter (also the
// key scan code or the mouse position), u32 virtual key or mouse buttons.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageRemoteControlHookCommand : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint32_t kPacketSize = 11;

    // m_eCommandType values; 0 is invalid.
    enum CommandType : std::int8_t { eInvalid = 0, eKey = 1, eMouse = 2, eCommand3 = 3, eCommand4 = 4 };

    COrvelMessageRemoteControlHookCommand();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageRemoteControlHookCommand"; }

    std::uint16_t m_nLength = 0;
    std::int8_t m_eCommandType = eInvalid;
    std::uint32_t m_dwMousePos = 0;
    std::uint32_t m_dwMouseButtonFlags = 0;
    std::uint32_t m_dwKeyScanCode = 0;
    std::uint32_t m_dwVirtualKey = 0;
    std::uint32_t m_dwParam = 0;
};
