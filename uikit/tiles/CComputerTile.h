// The tile of a computer found on the network; never the default tile.
#pragma once

#include "uikit/tiles/CTile.h"

class ORVEL_EXPORT CComputerTile : public CTile {
public:
    CComputerTile(CTilesWnd* owner, const std::wstring& name);
    ~CComputerTile() override;
};
