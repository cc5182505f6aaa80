// What the user interface asks of the classroom session: saved classrooms,
// the running class and its students, the classroom features and the
// computer discovery. Ids are the GUID texts of the command library's
// entities. Every operation runs on the user-interface thread, except the
// two discovery operations, which run on the discovery worker's thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "command/IOrvelDiscoveryEvents.h"
#include "command/repository/IOrvelEntityClassroom.h"
#include "command/repository/IOrvelEntityUser.h"

class CTeacherSettings;
class IMainWindowPoster;

class ITeacherClassroomManager {
public:
    virtual ~ITeacherClassroomManager() = default;

    // Binds the command library, loads the classrooms saved in `classroomFolder`
    // (made when missing) and starts the library's controller.
    virtual bool Init(const std::wstring& classroomFolder, const std::shared_ptr<CTeacherSettings>& teacherData) = 0;
    // Stops every feature, then the library's controller.
    virtual bool Stop() = 0;
    // The main window that receives the records from now on.
    virtual void SetHwnd(std::shared_ptr<IMainWindowPoster> mainWindow) = 0;

    // The new classroom's id, empty on failure.
    virtual std::string CreateClassroom(const std::wstring& name, const std::wstring& description, bool makeDefault,
                                        bool openEnrollment) = 0;
    // Saves the classroom as it stands.
    virtual bool UpdateClassroom(const std::wstring& classroomId) = 0;
    // Renames and describes the classroom, saves it, then makes it the default
    // or, unchecked, stops it being the default. False when the save failed:
    // the classroom and the default are then as they were.
    virtual bool UpdateClassroom(const std::wstring& classroomId, const std::wstring& name,
                                 const std::wstring& description, bool makeDefault, bool openEnrollment) = 0;
    virtual bool RemoveClassroom(const std::wstring& classroomId) = 0;
    virtual bool GetClassrooms(std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms) = 0;
    virtual bool GetClassroomInfo(const std::wstring& classroomId, std::wstring& name, std::wstring& description,
                                  bool& openEnrollment, bool& isDefault) = 0;
    virtual bool GetClassroomCode(const std::wstring& classroomId, std::wstring& classCode) = 0;
    // The code that the running class admits students by, whichever classroom
    // the window has open; false when no class runs.
    virtual bool GetStartedClassroomCode(std::wstring& classCode) = 0;
    virtual bool GetClassroomName(const std::wstring& classroomId, std::wstring& name) = 0;
    // Empty when no saved classroom is the default.
    virtual bool GetDefaultClassroomId(std::wstring& classroomId) = 0;
    // The saved classroom's own spelling of `id` in `savedId`, empty when no
    // saved classroom has that id in any letter case; false when the
    // classrooms could not be listed.
    virtual bool FindSavedClassroomId(const std::wstring& id, std::wstring& savedId) = 0;
    // The file of the classroom the user's registry names as the default when
    // that file is there but did not load (nor did its backup); false when
    // the default loaded, is not stored, or has no file.
    virtual bool GetUnreadableDefaultClassroomFile(std::wstring& path) = 0;
    virtual bool StartClassroom(const std::wstring& classroomId) = 0;
    // Without `silently`, every student's leave is posted before the class stops.
    virtual bool StopClassroom(bool silently) = 0;
    virtual bool GetStartedClassroomInfo(int& connected, int& selectedConnected) = 0;
    virtual bool AddStudent(const std::wstring& classroomId, const std::wstring& machineName,
                            std::uint32_t address, std::wstring& studentId) = 0;
    virtual bool IsStudentAdded(const std::wstring& classroomId, const std::wstring& machineName,
                                std::wstring& studentId) = 0;
    virtual bool SelectStudent(const std::wstring& classroomId, const std::wstring& studentId, bool selected) = 0;
    virtual bool GetStudents(const std::wstring& classroomId, std::list<std::shared_ptr<IOrvelEntityUser>>& students) = 0;
    virtual bool GetSelectStudents(const std::wstring& classroomId,
                                   std::list<std::shared_ptr<IOrvelEntityUser>>& students) = 0;
    virtual bool GetConnectedStudents(const std::wstring& classroomId,
                                      std::list<std::shared_ptr<IOrvelEntityUser>>& students) = 0;
    virtual bool DismissStudents(const std::wstring& classroomId,
                                 const std::list<std::shared_ptr<IOrvelEntityUser>>& students) = 0;

    virtual void RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                                int value) = 0;
    virtual bool IsAttentionActive() = 0;
    virtual void SetAttentionActive(bool active) = 0;
    virtual void ActivateLiveView() = 0;
    // True when a live-view display existed and was ended.
    virtual bool StopLiveView() = 0;
    virtual bool IsLockWebActive() = 0;
    virtual void SetLockWebActive(bool active) = 0;
    virtual bool IsDemoActive() = 0;
    // `displayMode`: 0 full screen, 1 windowed.
    virtual bool IsDemoRunningAs(int displayMode) = 0;
    virtual void SetDemoActive(bool active, int displayMode) = 0;
    virtual void StopAll() = 0;
    virtual bool StartDiscoveryService(const std::shared_ptr<IOrvelDiscoveryEvents>& events) = 0;
    virtual bool StopDiscoveryService() = 0;
    virtual void SetThumbnailSize(int width, int height) = 0;
    virtual void PushALink(const std::wstring& url) = 0;
};
