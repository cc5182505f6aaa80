// Demo tile, type 60, version 1: one JPEG screen tile, written as the tile
// packet of the demo connections: u32 n + 34, u8 flags 3, u32 n + 30, u16 4,
// u8 type 17, i32 row, i32 column, u32 bits per pixel, u32 width, u32 height,
// u16 n, then the n JPEG bytes. The lengths are 16-bit, so the JPEG data is
// at most 65,505 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/image/IOrvelTile.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageDemoTile : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageDemoTile();

    // The whole storage must be one tile packet.
    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override { DumpHeader(text); }
    std::string GetClassName() const override { return "COrvelMessageDemoTileImpl"; }

    std::shared_ptr<IOrvelTile> m_spTile;
};
