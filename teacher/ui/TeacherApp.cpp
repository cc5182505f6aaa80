/*
 * Passes the windows' questions on to the application object, looked up again at each call. A cast
 * to the wanted type yields null both without an object and with one of another type, so a single
 * test leads to the fallback.
 */
#include "teacher/ui/TeacherApp.h"

#include "platform/ui/AppBase.h"
#include "platform/ui/Resources.h"
#include "teacher/bridge/TeacherSettings.h"
#include "uikit/mfcext/COrvelWinApp.h"

namespace orvel::teacher {

std::shared_ptr<ITeacherClassroomManager> GetTeacherClassroomManager()
{
    const auto* app = dynamic_cast<const ITeacherApp*>(ui::GetApp());
    return app ? app->GetTeacherClassroomManager() : nullptr;
}

std::wstring GetOpenClassroomId()
{
    const auto* app = dynamic_cast<const ITeacherApp*>(ui::GetApp());
    return app ? app->GetOpenClassroomId() : std::wstring();
}

// The returned pointer shares ownership with the application's settings object; settings of
// another type give an empty pointer.
std::shared_ptr<CTeacherSettings> GetTeacherSettings()
{
    const auto* app = GetWinApp();
    return app ? std::dynamic_pointer_cast<CTeacherSettings>(app->GetApplicationSettings()) : nullptr;
}

COrvelWinApp* GetWinApp()
{
    return dynamic_cast<COrvelWinApp*>(ui::GetApp());
}

ui::Color BrandedColor(const wchar_t* name, ui::Color defaultColor)
{
    const auto* app = GetWinApp();
    return app ? app->GetBrandedColor(name, defaultColor) : defaultColor;
}

// Only a missing application leads to the plain resource string here; otherwise the result is
// whatever the application returns.
std::wstring LoadBrandedString(unsigned id)
{
    const auto* app = GetWinApp();
    return app ? app->LoadBrandedString(id) : ui::LoadResString(id);
}

}  // namespace orvel::teacher
