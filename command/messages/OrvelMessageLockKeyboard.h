// Keyboard lock command, type 22, version 1: locks the students' keyboards. Written as its
// two header bytes; made by the session-layer parser from received legacy
// blocks, whose bytes it does not read back.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageLockKeyboard : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageLockKeyboard();

    // Reads nothing and does not check the header: the parser has already
    // recognised the legacy block this message stands for.
    bool Load(COrvelBaseStorage&) override { return true; }
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageLockKeyboard"; }
};
