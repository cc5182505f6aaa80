// The application object: one per program, reachable from anywhere with GetApp.
#pragma once

#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/Resources.h"

namespace orvel::ui {

class ORVEL_EXPORT AppBase {
public:
    AppBase();
    virtual ~AppBase();
    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;

    // Loads the language module (LoadAppLangResourceDLL) and makes it the
    // resource handle when one comes back. Always true.
    virtual bool InitInstance();
    // The program's exit code.
    virtual int ExitInstance();
    virtual ModuleHandle LoadAppLangResourceDLL();

    void SetRegistryKey(const std::wstring& key) { m_strRegistryKey = key; }
    const std::wstring& GetRegistryKey() const { return m_strRegistryKey; }

private:
    std::wstring m_strRegistryKey;
    ModuleHandle m_hLanguageModule = nullptr;
};

// The application object of the process, null when none exists.
ORVEL_EXPORT AppBase* GetApp();

// Called by a program before it makes Qt's application object: Qt's own
// scaling stays off (one device pixel per pixel), so that the DPI the layer
// tells every window (WM_APP + 35) alone decides every size.
ORVEL_EXPORT void PrepareGuiProcess();

}  // namespace orvel::ui
