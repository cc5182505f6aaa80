// Switches the module that resources are loaded from for the guard's lifetime.
#pragma once

#include "platform/base/OrvelExport.h"
#include "platform/ui/Resources.h"

class ORVEL_EXPORT CResourceOverride {
public:
    explicit CResourceOverride(orvel::ui::ModuleHandle module);
    ~CResourceOverride();
    CResourceOverride(const CResourceOverride&) = delete;
    CResourceOverride& operator=(const CResourceOverride&) = delete;

    orvel::ui::ModuleHandle GetResourceHandle() const { return m_hModule; }

private:
    orvel::ui::ModuleHandle m_hModule;
    orvel::ui::ModuleHandle m_hPrevious;
};
