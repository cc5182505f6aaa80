/*
 * Adds one value to CTile, the square's own colour, given at construction.
 */
#include "uikit/tiles/CClassroomTile.h"

CClassroomTile::CClassroomTile(CTilesWnd* owner, const std::wstring& name, orvel::ui::Color backColor, bool isDefault)
    : CTile(owner, name, isDefault), m_clrBack(backColor)
{
}

CClassroomTile::~CClassroomTile() = default;
