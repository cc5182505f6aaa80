// Remote-control stop, type 46, version 1: the message header alone. Its dump
// is empty.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/MessageType.h"
#include "command/messages/OrvelMessageBase.h"

// Carries no fields of its own, so loading or saving it is entirely the base class's header call,
// and that call's result is the result for the whole message.
class COrvelMessageRemoteControlStop : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageRemoteControlStop()
        : COrvelMessageBase(MessageTypeCode(MessageType::COrvelMessageRemoteControlStop), kVersion)
    {
    }

    bool Load(COrvelBaseStorage& storage) override { return LoadHeader(storage); }
    bool Save(COrvelBaseStorage& storage) override { return SaveHeader(storage); }
    // Leaves the caller's text as it was; anything already in it stays.
    void Dump(std::string&) const override {}
    std::string GetClassName() const override { return "COrvelMessageRemoteControlStop"; }
};
