// The application base of the system's GUI programs: branding, registry
// root, settings, logger and language module in one fixed order, and the
// single-instance check the program makes first.
#pragma once

#include <memory>
#include <string>

#include "platform/base/OrvelExport.h"
#include "platform/ui/AppBase.h"
#include "platform/ui/UiTypes.h"
#include "uikit/mfcext/COrvelBaseSettings.h"

class CBrandedAttributes;
class QPixmap;

class ORVEL_EXPORT COrvelWinApp : public orvel::ui::AppBase {
public:
    ~COrvelWinApp() override;

    bool InitInstance() override;
    int ExitInstance() override;
    orvel::ui::ModuleHandle LoadAppLangResourceDLL() override;

    // Reads the attribute text of `moduleFileName` in the program's folder.
    bool LoadBrandedAttributes(const std::wstring& moduleFileName, const std::wstring& resourceName,
                               const std::wstring& resourceType);
    orvel::ui::Color GetBrandedColor(const std::wstring& name, orvel::ui::Color defaultColor) const;
    // A palette colour picked at random; kInvalidColor when the palette count is 0 or less.
    orvel::ui::Color GetRandomColor() const;
    std::wstring LoadBrandedString(unsigned id) const;
    // A null pixmap when neither the branding module nor the program has the icon.
    QPixmap LoadBrandedIcon(unsigned id, int cx, int cy) const;

    virtual std::shared_ptr<COrvelBaseSettings> GetApplicationSettings() const;

protected:
    COrvelWinApp();

    // Creates the program's settings object. The base fails, so a program
    // that does not override it cannot start.
    virtual bool InitSettings();
    // True when another instance runs (its window of `windowClass` is raised).
    bool FindPrevInstance(const std::wstring& mutexName, const std::wstring& windowClass);

private:
    std::wstring GetApplicationPath(bool withSeparator) const;
    std::wstring GetApplicationPathAndName(bool withDot) const;
    std::wstring GetModulePathPrefix(orvel::ui::ModuleHandle module, wchar_t separator, bool keep) const;
    bool InitOrvelLogger();

    orvel::ui::ModuleHandle m_hBrandingModule = nullptr;
    std::unique_ptr<CBrandedAttributes> m_pBrandedAttributes;
    bool m_bAttributesLoaded = false;
};
