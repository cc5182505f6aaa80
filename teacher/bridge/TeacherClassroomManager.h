// The bridge between the teacher's user interface and the command library.
// Its first face takes the user interface's classroom, student and feature
// commands to the library's managers; its second face receives the
// library's events and posts them as records to the main window (frames go
// to the live-view display's thread instead).
//
// The library's classroom, feature and discovery managers are held weakly
// and locked for each call: the teacher manager is their only owner, and
// this object is the teacher manager's. The library holds the event face
// only weakly, so neither keeps the other alive. Always made with
// make_shared: Init hands the event face to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "command/IOrvelDiscoveryManager.h"
#include "command/IOrvelFeatureManager.h"
#include "command/ITeacherClassroomEvents.h"
#include "command/ITeacherManager.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "common/NewestWinsSlots.h"
#include "platform/log/LineLimiter.h"
#include "teacher/bridge/BoundedText.h"
#include "teacher/bridge/ILiveViewDisplay.h"
#include "teacher/bridge/IMainWindowPoster.h"
#include "teacher/bridge/ITeacherClassroomManager.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/TeacherManagerBinding.h"

class COrvelMemoryBuffer;
struct LiveViewImageInfo;
struct ThumbnailInfo;

class CTeacherClassroomManager : public ITeacherClassroomManager,
                                 public ITeacherClassroomEvents,
                                 public std::enable_shared_from_this<CTeacherClassroomManager> {
public:
    // Which computer each student's records came from (in the source file).
    class CStudentComputers;

    // Icon of the live-view windows.
    static constexpr unsigned int kLiveViewIconId = 110;
    static constexpr std::uint32_t kLiveViewEndTimeout = 5000;

    // Bound to the command library's export, CreateTeacherManager.
    CTeacherClassroomManager();
    // Bound to `teacherManagerFactory`; live views are shown through
    // `liveViewFactory` (without one, live view runs with no windows).
    explicit CTeacherClassroomManager(TeacherManagerFactory teacherManagerFactory,
                                      LiveViewDisplayFactory liveViewFactory = {});
    ~CTeacherClassroomManager() override;
    CTeacherClassroomManager(const CTeacherClassroomManager&) = delete;
    CTeacherClassroomManager& operator=(const CTeacherClassroomManager&) = delete;

    // ITeacherClassroomManager
    bool Init(const std::wstring& classroomFolder, const std::shared_ptr<CTeacherSettings>& teacherData) override;
    bool Stop() override;
    void SetHwnd(std::shared_ptr<IMainWindowPoster> mainWindow) override;
    // The clock by which the thumbnails, live-view frames and nicknames that
    // newer ones replaced are reported once a minute per student (tests set
    // their own).
    void SetStageClock(orvel::StageClock clock);

    std::string CreateClassroom(const std::wstring& name, const std::wstring& description, bool makeDefault,
                                bool openEnrollment) override;
    bool UpdateClassroom(const std::wstring& classroomId) override;
    bool UpdateClassroom(const std::wstring& classroomId, const std::wstring& name, const std::wstring& description,
                         bool makeDefault, bool openEnrollment) override;
    bool RemoveClassroom(const std::wstring& classroomId) override;
    bool GetClassrooms(std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms) override;
    bool GetClassroomInfo(const std::wstring& classroomId, std::wstring& name, std::wstring& description,
                          bool& openEnrollment, bool& isDefault) override;
    bool GetClassroomCode(const std::wstring& classroomId, std::wstring& classCode) override;
    bool GetStartedClassroomCode(std::wstring& classCode) override;
    bool GetClassroomName(const std::wstring& classroomId, std::wstring& name) override;
    bool GetDefaultClassroomId(std::wstring& classroomId) override;
    bool FindSavedClassroomId(const std::wstring& id, std::wstring& savedId) override;
    bool GetUnreadableDefaultClassroomFile(std::wstring& path) override;
    bool StartClassroom(const std::wstring& classroomId) override;
    bool StopClassroom(bool silently) override;
    bool GetStartedClassroomInfo(int& connected, int& selectedConnected) override;
    bool AddStudent(const std::wstring& classroomId, const std::wstring& machineName, std::uint32_t address,
                    std::wstring& studentId) override;
    bool IsStudentAdded(const std::wstring& classroomId, const std::wstring& machineName,
                        std::wstring& studentId) override;
    bool SelectStudent(const std::wstring& classroomId, const std::wstring& studentId, bool selected) override;
    bool GetStudents(const std::wstring& classroomId, std::list<std::shared_ptr<IOrvelEntityUser>>& students) override;
    bool GetSelectStudents(const std::wstring& classroomId,
                           std::list<std::shared_ptr<IOrvelEntityUser>>& students) override;
    bool GetConnectedStudents(const std::wstring& classroomId,
                              std::list<std::shared_ptr<IOrvelEntityUser>>& students) override;
    bool DismissStudents(const std::wstring& classroomId,
                         const std::list<std::shared_ptr<IOrvelEntityUser>>& students) override;

    void RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                        int value) override;
    bool IsAttentionActive() override;
    void SetAttentionActive(bool active) override;
    void ActivateLiveView() override;
    bool StopLiveView() override;
    bool IsLockWebActive() override;
    void SetLockWebActive(bool active) override;
    bool IsDemoActive() override;
    bool IsDemoRunningAs(int displayMode) override;
    void SetDemoActive(bool active, int displayMode) override;
    void StopAll() override;
    bool StartDiscoveryService(const std::shared_ptr<IOrvelDiscoveryEvents>& events) override;
    bool StopDiscoveryService() override;
    void SetThumbnailSize(int width, int height) override;
    void PushALink(const std::wstring& url) override;

    // ITeacherClassroomEvents
    void OnClassroomStateChanged(int state) override;
    void OnStudentJoin(std::shared_ptr<IOrvelEntityUser> user) override;
    void OnStudentLeave(std::shared_ptr<IOrvelEntityUser> user) override;
    void OnDataContainer(std::shared_ptr<IDataContainer> container) override;
    void OnDemoStart(std::shared_ptr<IDemoData>) override {}
    void OnDemoStop() override {}
    void OnDemoChanged(std::shared_ptr<IDemoData>) override {}
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage> frame) override;
    void OnDemoMoveCursor(std::uint16_t, std::uint16_t) override {}
    void OnGeneralEvent() override {}
    void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData>) override {}
    void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData> thumbnail) override;
    void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame> frame) override;

private:
    // A feature counts as started when the feature manager holds it running.
    bool IsFeatureStarted(int featureId);
    void InternalStopAllFeatures();
    // The switch shared by the attention, lock-web and demo commands.
    struct FeatureToggleTexts;
    void ToggleFeature(int featureId, bool active, int demoDisplayMode, const FeatureToggleTexts& texts);
    bool StartLiveViewFeature();
    bool StopLiveViewFeature();
    bool GetSelectedConnectedStudents(std::list<std::shared_ptr<IOrvelEntityUser>>& students);
    bool AddStudentsToLiveViewFeature();
    void StartLiveViewDisplayFeature();
    bool StopLiveViewDisplayFeature();
    std::shared_ptr<IOrvelEntityClassroom> GetClassroom(const std::wstring& classroomId);
    std::shared_ptr<IOrvelEntityClassroom> GetStartedClassroom();
    void StudentNicknameUpdated(const std::string& studentId, const std::shared_ptr<COrvelMemoryBuffer>& nickname,
                                std::uint32_t computer);
    // Writes an Error line that what a student's computer sends brought
    // about: once a minute per computer (its address, else its student's id),
    // with how often it happened since.
    void LogStudentError(std::uint32_t line, std::uint32_t computer, const char* text);
    // Hands a student's join, leave or new nickname to the main window
    // through its slot; false when the window could not be told.
    bool PostStudentChange(std::unique_ptr<StudentInfo> record, StudentPresence change);
    // Session-layer ids of `users`; users without computer data are logged and skipped.
    void AppendMcsIds(const std::list<std::shared_ptr<IOrvelEntityUser>>& users, std::vector<std::uint16_t>& ids);

    TeacherManagerFactory m_fnCreateTeacherManager;
    LiveViewDisplayFactory m_fnCreateLiveViewDisplay;

    std::shared_ptr<ITeacherManager> m_spTeacherManager;
    std::weak_ptr<IOrvelClassroomManager> m_wpClassroomManager;
    std::weak_ptr<IOrvelFeatureManager> m_wpFeatureManager;
    std::weak_ptr<IOrvelDiscoveryManager> m_wpDiscoveryManager;
    // The application's settings: the default classroom lives there.
    std::shared_ptr<CTeacherSettings> m_spTeacherSettings;
    // Where the saved classrooms' files are, as Init was given it.
    std::wstring m_strClassroomFolder;
    // Set once the main frame exists; read by the library's threads.
    std::atomic<std::shared_ptr<IMainWindowPoster>> m_spMainWindow;
    // Guards the live-view display reference; taken before any lock of the
    // command library, never while one is held. Recursive, as the features'
    // stop is reached both on its own and from a live-view operation.
    std::recursive_mutex m_csLiveView;
    std::shared_ptr<ILiveViewDisplay> m_spLiveViewDisplay;
    // What a student sends faster than it is shown waits here, one per
    // student, newest wins: thumbnails for the main window, frames for the
    // live view's thread (new slots with each live-view display, under
    // m_csLiveView).
    std::shared_ptr<CStudentComputers> m_spComputers;
    std::shared_ptr<orvel::CNewestWinsSlots<ThumbnailInfo>> m_spThumbnailSlots;
    std::shared_ptr<orvel::CNewestWinsSlots<LiveViewImageInfo>> m_spFrameSlots;
    // A student's joins, leaves and nicknames for the main window, merged
    // into one record while the window has not taken it: a computer that
    // joins, leaves or renames itself faster than the window follows costs
    // it one change per look, never a backlog, and the window sees them in
    // their order.
    std::shared_ptr<orvel::CNewestWinsSlots<StudentInfo>> m_spStudentSlots;
    orvel::StageClock m_fnStageClock;
    // What each student joined with since its last leave (or the class's
    // last start or stop): a join that repeats it changes nothing.
    struct JoinedStudent {
        std::weak_ptr<IOrvelEntityUser> user;  // compared by owner, never used
        std::wstring machineName;
        std::wstring nickname;
        std::uint32_t address = 0;
        std::uint16_t session = 0;  // the session-layer id the features reach it by
        bool operator==(const JoinedStudent& other) const
        {
            return !user.owner_before(other.user) && !other.user.owner_before(user) &&
                   machineName == other.machineName && nickname == other.nickname && address == other.address &&
                   session == other.session;
        }
    };
    std::mutex m_csJoined;
    std::map<std::wstring, JoinedStudent> m_mapJoined;
    orvel::log::LineLimiter m_studentLines;
};
