// Remote-control tiles, type 47, version 1: one JPEG tile in the tile packet
// of the demo connections (see COrvelMessageDemoTile), read and written as
// one block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/image/IOrvelTile.h"
#include "command/messages/OrvelMessageBase.h"

class COrvelMessageRemoteControlUpdateTiles : public COrvelMessageBase {
public:
    static constexpr std::uint8_t kVersion = 1;

    COrvelMessageRemoteControlUpdateTiles();

    bool Load(COrvelBaseStorage& storage) override;
    bool Save(COrvelBaseStorage& storage) override;
    void Dump(std::string& text) const override;
    std::string GetClassName() const override { return "COrvelMessageRemoteControlUpdateTiles"; }

    std::shared_ptr<IOrvelTile> m_spTile;
};
