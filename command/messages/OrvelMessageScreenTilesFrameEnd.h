// Base of the screen-tiles frame ends: the 20-byte frame-end packet (u32 20,
// the compact order header 0D 65 00, zeros), version 1 only.
#pragma once

#include <cstdint>
#include <string>

#include "command/messages/OrvelCompactOrderHeader.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageScreenTilesFrameEnd : public COrvelMessageBase {
public:
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override { DumpHeader(text); }

    // The first word must be the storage's size and the record must begin 0D 65.
    virtual bool LoadLegacyPacket(COrvelBaseStorage& storage);
    // True exactly when the storage then holds the 20 bytes.
    virtual bool SaveLegacyPacket(COrvelBaseStorage& storage);

    COrvelCompactOrderHeader m_header;

protected:
    COrvelMessageScreenTilesFrameEnd(int type, std::uint8_t version) : COrvelMessageBase(type, version) {}
};
