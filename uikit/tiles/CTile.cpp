/*
 * Ties a tile to what can outlive it: the destructor nulls the shared life link, and the
 * accessibility provider is made only on demand, then kept for later requests.
 */
#include "uikit/tiles/CTile.h"

#include "uikit/tiles/CTileProvider.h"

int CTile::m_nUniqueIDRef = 0;

CTile::CTile(CTilesWnd* owner, const std::wstring& name, bool isDefault)
    : m_strName(name),
      m_bDefault(isDefault),
      m_pOwner(owner),
      m_nUniqueID(m_nUniqueIDRef++),
      m_spLife(std::make_shared<CTile*>(this))
{
}

CTile::~CTile()
{
    // Providers still held by clients see the tile gone.
    *m_spLife = nullptr;
}

std::shared_ptr<CTileProvider> CTile::GetUIAProvider()
{
    if (!m_spUIAProvider)
        m_spUIAProvider = std::make_shared<CTileProvider>(this, m_pOwner);
    return m_spUIAProvider;
}
