#include "uikit/mfcext/CResourceOverride.h"

CResourceOverride::CResourceOverride(orvel::ui::ModuleHandle module)
    : m_hModule(module), m_hPrevious(orvel::ui::GetResourceHandle())
{
    orvel::ui::SetResourceHandle(module);
}

// The program's own resources are the null handle here, so the previous
// handle is put back even when it is null.
CResourceOverride::~CResourceOverride()
{
    orvel::ui::SetResourceHandle(m_hPrevious);
}
