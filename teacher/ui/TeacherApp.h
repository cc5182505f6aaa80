// What the teacher's windows ask of the application object: the classroom
// manager, the open classroom, the teacher settings and the branding. The
// application object implements ITeacherApp beside COrvelWinApp; every window
// reaches it through the functions below, which take a fresh copy each time.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UiTypes.h"
#include "teacher/bridge/ITeacherClassroomManager.h"

class CTeacherSettings;
class COrvelWinApp;

class ITeacherApp {
public:
    virtual ~ITeacherApp() = default;
    virtual std::shared_ptr<ITeacherClassroomManager> GetTeacherClassroomManager() const = 0;
    // The id of the classroom open in the main window; empty when none is.
    virtual std::wstring GetOpenClassroomId() const = 0;
    // Opens the help page and records the hit (from the help key or the ribbon).
    virtual void DisplayHelp(bool /*fromKeyboard*/) {}
};

namespace orvel::teacher {

// Empty when there is no application object or it has no manager.
std::shared_ptr<ITeacherClassroomManager> GetTeacherClassroomManager();
std::wstring GetOpenClassroomId();
// The application's settings when they are the teacher settings; empty otherwise.
std::shared_ptr<CTeacherSettings> GetTeacherSettings();
// The running application base; null when there is none.
COrvelWinApp* GetWinApp();
// The branded colour of `name`, else `defaultColor` (also without an application).
ui::Color BrandedColor(const wchar_t* name, ui::Color defaultColor);
// The branded string of `id`, else the language module's.
std::wstring LoadBrandedString(unsigned id);

}  // namespace orvel::teacher
