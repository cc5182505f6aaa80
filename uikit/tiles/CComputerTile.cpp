/*
 * Passes owner and name to CTile with isDefault fixed to false.
 */
#include "uikit/tiles/CComputerTile.h"

CComputerTile::CComputerTile(CTilesWnd* owner, const std::wstring& name) : CTile(owner, name, false) {}

CComputerTile::~CComputerTile() = default;
