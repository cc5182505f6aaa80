#include "uikit/tiles/CTile.h"

int CTile::m_nUniqueIDRef = 0;

CTile::CTile(CTilesWnd* owner, const std::wstring& name, bool isDefault)
    : m_strName(name), m_bDefault(isDefault), m_pOwner(owner), m_nUniqueID(m_nUniqueIDRef++)
{
}

CTile::~CTile() = default;
