#include "uikit/tiles/CStudentTile.h"

CStudentTile::CStudentTile(CTilesWnd* owner, const std::wstring& name) : CTile(owner, name, false) {}

CStudentTile::~CStudentTile() = default;
