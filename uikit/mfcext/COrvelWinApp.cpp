/*
 * Brings a GUI program up in a fixed order and serves its branded colours, strings and icons.
 * InitInstance loads the branding module and attributes, which may be missing, then needs
 * InitSettings and the logger to succeed before the base class starts. The derived class supplies
 * the settings through InitSettings and GetApplicationSettings; the logger and the language module
 * both read them from there. Strings and icons are looked for in the branding module first, then
 * in the program.
 */
#include "uikit/mfcext/COrvelWinApp.h"

#include <cstdlib>

#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/Services.h"
#include "uikit/mfcext/CBrandedAttributes.h"
#include "uikit/mfcext/CResourceFind.h"

namespace {

constexpr std::uint64_t kLogRotationSize = 0xA00000;
constexpr std::uint64_t kLogMaxFilesSize = 0x3200000;
constexpr std::uint64_t kLogMinFreeSpace = 0x6400000;
constexpr int kPrevInstanceWaitMs = 10000;
constexpr int kLogLevelBeforeSettings = orvel::log::Warning;

std::string ToUtf8(const std::wstring& wide)
{
    std::string out;
    orvel::text::WideToUtf8(wide, out);
    return out;
}

std::wstring ToWide(const std::string& utf8)
{
    std::wstring out;
    orvel::text::Utf8ToWide(utf8, out);
    return out;
}

// A language code names a file next to the program: letters, digits, '-'
// and '_' only, so that a stored value cannot point elsewhere.
bool IsPlainLanguageCode(const std::wstring& code)
{
    if (code.empty() || code.size() > 32)
        return false;
    for (const auto c : code) {
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                        c == L'-' || c == L'_';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

// Created here and never reset, so the colour functions can use the pointer without a null check,
// even when no attributes were loaded.
COrvelWinApp::COrvelWinApp() : m_pBrandedAttributes(std::make_unique<CBrandedAttributes>()) {}

COrvelWinApp::~COrvelWinApp()
{
    orvel::ui::FreeResourceModule(m_hBrandingModule);
}

bool COrvelWinApp::InitInstance()
{
    try {
        const auto folder = GetApplicationPath(true);
        if (!folder.empty())
            m_hBrandingModule = orvel::ui::LoadResourceModule(ToUtf8(folder + L"Branding.dll"));

        SetRegistryKey(L"Korvan");

        if (LoadBrandedAttributes(L"Branding.dll", L"BRAND_INI", L"BRANDS"))
            orvel::log::Write(orvel::log::Info, "COrvelWinApp::InitInstance - Branded attributes have been loaded");
        else
            orvel::log::Write(orvel::log::Info, "COrvelWinApp::InitInstance - No branded attributes; use default");

        // Settings come before the logger, which takes its folder and level from them; either
        // failure ends the start.
        if (!InitSettings())
            return false;
        if (!InitOrvelLogger())
            return false;
        AppBase::InitInstance();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

int COrvelWinApp::ExitInstance()
{
    try {
        orvel::log::GetOrvelLogger().Stop();
        return AppBase::ExitInstance();
    }
    ORVEL_CATCH_ALL(0)
}

orvel::ui::ModuleHandle COrvelWinApp::LoadAppLangResourceDLL()
{
    try {
        const auto settings = GetApplicationSettings();
        if (!settings)
            return nullptr;
        const auto prefix = GetApplicationPathAndName(false);
        if (prefix.empty())
            return nullptr;
        auto code = settings->GetLanguage();
        if (!IsPlainLanguageCode(code))
            code = L"En";
        // For a program at /opt/app/Teacher and the code Fr, the file tried first is
        // /opt/app/TeacherResFr.dll, then /opt/app/TeacherResEn.dll when that one does not load.
        if (auto module = orvel::ui::LoadResourceModule(ToUtf8(prefix + L"Res" + code + L".dll")))
            return module;
        return orvel::ui::LoadResourceModule(ToUtf8(prefix + L"ResEn.dll"));
    }
    ORVEL_CATCH_ALL(nullptr)
}

bool COrvelWinApp::InitSettings()
{
    return false;
}

// The base has no settings to give: with this empty pointer InitOrvelLogger fails and
// LoadAppLangResourceDLL returns null, so a program overrides it together with InitSettings.
std::shared_ptr<COrvelBaseSettings> COrvelWinApp::GetApplicationSettings() const
{
    return {};
}

bool COrvelWinApp::FindPrevInstance(const std::wstring& mutexName, const std::wstring& windowClass)
{
    try {
        switch (orvel::ui::CheckPrevInstance(ToUtf8(mutexName), ToUtf8(windowClass), kPrevInstanceWaitMs)) {
        case orvel::ui::PrevInstance::None:
            return false;
        case orvel::ui::PrevInstance::Raised:
            return true;
        case orvel::ui::PrevInstance::WindowNotFound:
            // Still true: the other instance is there even though its window was not found.
            orvel::log::Write(orvel::log::Error, "COrvelWinApp::FindPrevInstance - another instance of the apllication "
                                                 "started but couldn't find the window");
            return true;
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelWinApp::LoadBrandedAttributes(const std::wstring& moduleFileName, const std::wstring& resourceName,
                                         const std::wstring& resourceType)
{
    try {
        const auto folder = GetApplicationPath(true);
        // Only a file in the program's own folder is ever read.
        m_bAttributesLoaded =
            !folder.empty() && m_pBrandedAttributes->Load(folder + moduleFileName, resourceName, resourceType);
        // Each call replaces the flag, so after a failed second load GetBrandedColor gives the
        // caller's default again, although the earlier values are still held.
        return m_bAttributesLoaded;
    }
    ORVEL_CATCH_ALL(false)
}

orvel::ui::Color COrvelWinApp::GetBrandedColor(const std::wstring& name, orvel::ui::Color defaultColor) const
{
    orvel::ui::Color color = defaultColor;
    if (m_bAttributesLoaded)
        m_pBrandedAttributes->GetColor(name, color);
    return color;
}

orvel::ui::Color COrvelWinApp::GetRandomColor() const
{
    const auto count = m_pBrandedAttributes->GetPaletteCount();
    if (count <= 0)
        return orvel::ui::kInvalidColor;
    // A count above the palette's size picks among the nine entries.
    const auto size = std::min<std::int32_t>(count, CBrandedAttributes::kPaletteSize);
    // A count of 4 gives indexes 0 to 3, so only the first four entries are drawn; 12 is cut to 9
    // and gives 0 to 8.
    return m_pBrandedAttributes->GetPalette()[std::size_t(std::rand() % size)];
}

std::wstring COrvelWinApp::LoadBrandedString(unsigned id) const
{
    std::wstring text;
    if (m_hBrandingModule && orvel::ui::LoadModuleString(m_hBrandingModule, id, text))
        return text;
    return orvel::ui::LoadResString(id);
}

QPixmap COrvelWinApp::LoadBrandedIcon(unsigned id, int cx, int cy) const
{
    for (auto module : {m_hBrandingModule, orvel::ui::ExecutableModule()}) {
        if (!module)
            continue;
        CResourceFind icon(id, L"ICON", module);
        QImage image;
        // An icon that is missing or cannot be decoded in the branding module sends the loop on to
        // the program's own.
        if (icon.GetBuffer() && image.loadFromData(icon.GetBuffer(), int(icon.GetSize())))
            return QPixmap::fromImage(image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return {};
}

std::wstring COrvelWinApp::GetModulePathPrefix(orvel::ui::ModuleHandle module, wchar_t separator, bool keep) const
{
    const auto path = ToWide(orvel::ui::ModuleFileName(module));
    if (path.empty())
        return {};
    const auto at = path.rfind(separator);
    if (separator == L'.') {
        // Programs here have no extension as a rule: a dot counts only in
        // the file name, never in a folder's name.
        const auto slash = path.rfind(L'/');
        // With the dot as separator, /opt/app.v2/Teacher comes back whole, while
        // /opt/app/Teacher.bin becomes /opt/app/Teacher, with the dot left on the end when keep is
        // set.
        if (at == std::wstring::npos || (slash != std::wstring::npos && at < slash))
            return path;
    }
    if (at == std::wstring::npos)
        return {};
    return path.substr(0, keep ? at + 1 : at);
}

std::wstring COrvelWinApp::GetApplicationPath(bool withSeparator) const
{
    return GetModulePathPrefix(nullptr, L'/', withSeparator);
}

std::wstring COrvelWinApp::GetApplicationPathAndName(bool withDot) const
{
    return GetModulePathPrefix(nullptr, L'.', withDot);
}

bool COrvelWinApp::InitOrvelLogger()
{
    try {
        const auto localData = orvel::ui::LocalDataFolder();
        if (localData.empty())
            return false;
        const auto settings = GetApplicationSettings();
        if (!settings)
            return false;
        auto subfolder = ToUtf8(settings->GetAppDataSubfolder());
        for (auto& c : subfolder) {
            if (c == '\\')
                c = '/';
        }
        const auto folder = localData + subfolder + "Log/";
        // The log runs at the default level before the level is read, so that
        // what the settings say while it is read (a refused stored level) is
        // in the file; the level read then takes over.
        auto& logger = orvel::log::GetOrvelLogger();
        if (!logger.Start(kLogLevelBeforeSettings, folder, kLogRotationSize, kLogMaxFilesSize, kLogMinFreeSpace))
            return false;
        logger.SetLevel(settings->GetLoggingLevel());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}
