// Transport frame header, type 66, version 2: every frame on a data-engine
// connection (thumbnails, demo, file transfer) begins with the six bytes
// type, version, u32 m_nMessageSize, and the engine frames by that size.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelMessageBase.h"

class COrvelMessageTransportBase : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 2;

    COrvelMessageTransportBase();

    // A version-0 or version-1 peer sends the header alone: true, nothing more read.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageTransportBase"; }

    // Size of the whole serialized message, these six bytes included; the
    // sender sets it from GetSerializedSize before saving.
    std::uint32_t m_nMessageSize = 0;

protected:
    explicit COrvelMessageTransportBase(int type);
};
