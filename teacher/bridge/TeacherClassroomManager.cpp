#include "teacher/bridge/TeacherClassroomManager.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "command/FeatureId.h"
#include "command/IBaseAnalytics.h"
#include "command/IOrvelFeatureDemo.h"
#include "command/RepositoryKind.h"
#include "common/image/IOrvelImage.h"
#include "command/messages/IDataContainer.h"
#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "platform/base/OrvelText.h"
#include "platform/log/OrvelLogText.h"
#include "common/ThreadBase.h"
#include "platform/log/OrvelLogger.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/ClassroomIds.h"
#include "uikit/display/LiveViewImageInfo.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/StudentInfo.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/bridge/ThumbnailInfo.h"

using namespace orvel::bridge;

namespace {

constexpr int kDismissPersistent = 1;
// The repository keeps each classroom in "<id>.xml" (Init asks for XML).
constexpr const wchar_t* kClassroomFileExtension = L".xml";
constexpr std::size_t kMaxClassroomIdLength = 128;
constexpr int kDismissOther = 4;

void LogError(const char* text) { orvel::log::Write(orvel::log::Error, text); }
void LogInfo(const char* text) { orvel::log::Write(orvel::log::Info, text); }

std::wstring Bounded(std::wstring text) { return BoundedText(std::move(text)); }

// The lines of the library's events that a student's computer can bring
// about, each limited per computer.
enum StudentLine : std::uint32_t {
    eLineJoinNoFeatures = 1,
    eLineJoinNoInfo,
    eLineJoinNotPosted,
    eLineLeaveNotPosted,
    eLineContainerEmpty,
    eLineNicknameMalformed,
    eLineNicknameTooLong,
    eLineNicknameNoManager,
    eLineNicknameNoClassroom,
    eLineNicknameNoStudent,
    eLineNicknameNotPosted,
    eLineThumbnailNotPosted,
    eLineFrameBadChunk,
    eLineFrameEmpty,
};

// The computer a student's lines are limited by: the address its
// connection came from, else (unknown) the student's id.
std::uint32_t ComputerOf(std::uint32_t address, const std::string& studentId)
{
    if (address != 0)
        return address;
    return orvel::log::LinePeerOf(std::wstring(studentId.begin(), studentId.end()));
}

std::uint32_t ComputerOf(const std::shared_ptr<IOrvelEntityUser>& user)
{
    const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
    return ComputerOf(info ? info->GetIPAddress() : 0, user ? user->GetId() : std::string());
}

std::wstring IdText(const std::string& id) { return Bounded(StringToCString(id)); }

}  // namespace

// The computer of each student whose records wait for the window or the live
// view: the reports of what they replaced go by computer, as one computer may
// be any number of students. Each student's slots report at most once a
// minute; of one computer's reports, one a minute is written, with all its
// students' replaced records since the last one.
class CTeacherClassroomManager::CStudentComputers {
public:
    void SetClock(orvel::StageClock clock)
    {
        std::lock_guard lock(m_mutex);
        m_fnClock = clock ? std::move(clock) : orvel::StageClock(&std::chrono::steady_clock::now);
    }
    void Note(const std::wstring& studentId, std::uint32_t computer)
    {
        std::lock_guard lock(m_mutex);
        m_computers[studentId] = computer;
    }
    void Forget(const std::wstring& studentId)
    {
        std::lock_guard lock(m_mutex);
        m_computers.erase(studentId);
    }
    std::uint32_t Of(const std::wstring& studentId) const
    {
        std::lock_guard lock(m_mutex);
        return OfLocked(studentId);
    }
    // How many records of the student's computer to report now (those of
    // `line` since its last report, these included); none within its minute.
    std::optional<std::uint64_t> Report(std::uint32_t line, const std::wstring& studentId, std::uint64_t replaced)
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_fnClock();
        auto [it, first] = m_reports.try_emplace(orvel::log::LineKey(line, OfLocked(studentId)));
        it->second.pending += replaced;
        if (!first && now - it->second.last < std::chrono::minutes(1))
            return std::nullopt;
        it->second.last = now;
        return std::exchange(it->second.pending, 0);
    }

private:
    std::uint32_t OfLocked(const std::wstring& studentId) const
    {
        const auto found = m_computers.find(studentId);
        return found != m_computers.end() ? found->second : orvel::log::LinePeerOf(studentId);
    }
    struct Reported {
        std::chrono::steady_clock::time_point last;
        std::uint64_t pending = 0;
    };
    mutable std::mutex m_mutex;
    orvel::StageClock m_fnClock = &std::chrono::steady_clock::now;
    std::map<std::wstring, std::uint32_t> m_computers;
    std::map<std::uint64_t, Reported> m_reports;  // by orvel::log::LineKey
};

namespace {

using StudentComputers = std::shared_ptr<CTeacherClassroomManager::CStudentComputers>;

// Reports what newer records of a student's computer replaced before they
// were taken.
template <class Record>
std::shared_ptr<orvel::CNewestWinsSlots<Record>> MakeSlots(
    const char* where, const char* what, std::uint32_t line, const StudentComputers& computers,
    const orvel::StageClock& clock, typename orvel::CNewestWinsSlots<Record>::Merge merge = {})
{
    return orvel::CNewestWinsSlots<Record>::Create(
        [where, what, line, computers](const std::wstring& studentId, std::uint64_t replaced) {
            if (const auto total = computers->Report(line, studentId, replaced))
                orvel::log::Write(orvel::log::Warning, std::string(where) + " - " + what + " of student " +
                                                           orvel::log::Escaped(CStringToString(studentId)) +
                                                           " replaced by newer ones before they were shown: " +
                                                           std::to_string(*total));
        },
        clock, std::move(merge));
}

enum ReplacedLine : std::uint32_t { eReplacedThumbnails, eReplacedFrames, eReplacedNicknames };

std::shared_ptr<orvel::CNewestWinsSlots<ThumbnailInfo>> MakeThumbnailSlots(const StudentComputers& computers,
                                                                           const orvel::StageClock& clock)
{
    return MakeSlots<ThumbnailInfo>("CTeacherClassroomManager::OnThumbnailReceived", "thumbnails",
                                    eReplacedThumbnails, computers, clock);
}

std::shared_ptr<orvel::CNewestWinsSlots<LiveViewImageInfo>> MakeFrameSlots(const StudentComputers& computers,
                                                                           const orvel::StageClock& clock)
{
    return MakeSlots<LiveViewImageInfo>("CTeacherClassroomManager::OnLiveViewReceived", "live-view frames",
                                        eReplacedFrames, computers, clock);
}

// What the window has not taken of a student and what comes next make one
// record, as if the window had taken both in turn: a join or a leave tells
// the student's presence anew, a new name goes with whatever waits. A leave
// keeps a name the window has not shown (a persistent student's tile stays,
// and shows it); a join keeps a leave the window has not taken (the tile is
// left first: its picture was of the session before). Only a rename that
// replaces a waiting rename counts as replaced.
bool MergeStudentChange(std::unique_ptr<StudentInfo>& waiting, std::unique_ptr<StudentInfo> newer)
{
    const bool waitingNamed =
        waiting->m_ePresence != StudentPresence::Left || waiting->m_bRenamedBeforeLeaving;
    switch (newer->m_ePresence) {
    case StudentPresence::Renamed: {
        const bool counted = waiting->m_ePresence == StudentPresence::Renamed;
        waiting->m_strNickname = std::move(newer->m_strNickname);
        if (waiting->m_ePresence == StudentPresence::Left)
            waiting->m_bRenamedBeforeLeaving = true;
        return counted;
    }
    case StudentPresence::Left:
        if (waitingNamed) {
            newer->m_strNickname = std::move(waiting->m_strNickname);
            newer->m_bRenamedBeforeLeaving = true;
        }
        waiting = std::move(newer);
        return false;
    default:
        if (waiting->m_ePresence == StudentPresence::Left) {
            newer->m_bLeftBefore = true;
            newer->m_bLeftPersistent = waiting->m_bPersistent;
        } else if (waiting->m_bLeftBefore) {
            newer->m_bLeftBefore = true;
            newer->m_bLeftPersistent = waiting->m_bLeftPersistent;
        }
        waiting = std::move(newer);
        return false;
    }
}

std::shared_ptr<orvel::CNewestWinsSlots<StudentInfo>> MakeStudentSlots(const StudentComputers& computers,
                                                                       const orvel::StageClock& clock)
{
    return MakeSlots<StudentInfo>("CTeacherClassroomManager::StudentNicknameUpdated", "nicknames",
                                  eReplacedNicknames, computers, clock, &MergeStudentChange);
}

// A live-view record that stands for the newest frame of its student.
class NewestFrameSource final : public ILiveViewFrameSource {
public:
    using Ticket = orvel::CNewestWinsSlots<LiveViewImageInfo>::Ticket;
    explicit NewestFrameSource(std::unique_ptr<Ticket> ticket) : m_spTicket(std::move(ticket)) {}
    std::unique_ptr<LiveViewImageInfo> TakeNewest() override { return m_spTicket->Take(); }

private:
    std::unique_ptr<Ticket> m_spTicket;
};

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

}  // namespace

struct CTeacherClassroomManager::FeatureToggleTexts {
    const char* managerGone;
    const char* on;
    const char* createFailed;
    const char* runFailed;
    const char* off;
};

CTeacherClassroomManager::CTeacherClassroomManager() : CTeacherClassroomManager(BindCommandLibrary()) {}

CTeacherClassroomManager::CTeacherClassroomManager(TeacherManagerFactory teacherManagerFactory,
                                                   LiveViewDisplayFactory liveViewFactory)
    : m_fnCreateTeacherManager(std::move(teacherManagerFactory)),
      m_fnCreateLiveViewDisplay(std::move(liveViewFactory)),
      m_spComputers(std::make_shared<CStudentComputers>()),
      m_spThumbnailSlots(MakeThumbnailSlots(m_spComputers, {})),
      m_spFrameSlots(MakeFrameSlots(m_spComputers, {})),
      m_spStudentSlots(MakeStudentSlots(m_spComputers, {}))
{
}

CTeacherClassroomManager::~CTeacherClassroomManager()
{
    // The live-view display first: its thread may still be handed frames
    // until the reference is gone.
    m_spLiveViewDisplay.reset();
    m_wpDiscoveryManager.reset();
    m_wpFeatureManager.reset();
    m_wpClassroomManager.reset();
    m_spTeacherManager.reset();
}

// ---------------------------------------------------------------------------
// Binding to the library and to the main window

bool CTeacherClassroomManager::Init(const std::wstring& classroomFolder,
                                    const std::shared_ptr<CTeacherSettings>& teacherData)
{
    try {
        if (!teacherData) {
            LogError("CTeacherClassroomManager::Init - failed to create teacher data.");
            return false;
        }
        m_spTeacherSettings = teacherData;
        std::shared_ptr<ITeacherClassroomEvents> events = shared_from_this();
        std::shared_ptr<IOrvelClassroomManager> classroomManager;
        std::shared_ptr<IOrvelFeatureManager> featureManager;
        std::shared_ptr<IOrvelDiscoveryManager> discoveryManager;
        m_spTeacherManager.reset();
        if (m_fnCreateTeacherManager)
            m_spTeacherManager = m_fnCreateTeacherManager(teacherData, events, eRepositoryLocalFiles,
                                                          classroomManager, featureManager, discoveryManager);
        if (!m_spTeacherManager) {
            LogError("CTeacherClassroomManager::Init - failed to create teacher manager");
            return false;
        }
        // A library that could not make its repository has nothing to load
        // the classrooms into: the same failure as a storage that cannot load.
        if (!classroomManager || !classroomManager->InitializeStorage(classroomFolder, L"", eStorageXml)) {
            LogError("CTeacherClassroomManager::Init - failed to initialize classrooms storage");
            return false;
        }
        m_strClassroomFolder = classroomFolder;
        m_wpClassroomManager = classroomManager;
        m_wpFeatureManager = featureManager;
        m_wpDiscoveryManager = discoveryManager;
        return m_spTeacherManager->Start();
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::Stop()
{
    try {
        InternalStopAllFeatures();
        if (!m_spTeacherManager)
            return false;
        return m_spTeacherManager->Stop(false);
    }
    ORVEL_CATCH_ALL(false)
}

void CTeacherClassroomManager::SetHwnd(std::shared_ptr<IMainWindowPoster> mainWindow)
{
    m_spMainWindow.store(std::move(mainWindow));
}

void CTeacherClassroomManager::SetStageClock(orvel::StageClock clock)
{
    std::lock_guard lock(m_csLiveView);
    m_fnStageClock = clock;
    m_spComputers->SetClock(clock);
    m_spThumbnailSlots->SetClock(clock);
    m_spStudentSlots->SetClock(clock);
    m_spFrameSlots->SetClock(std::move(clock));
}

// ---------------------------------------------------------------------------
// Classrooms

std::string CTeacherClassroomManager::CreateClassroom(const std::wstring& name, const std::wstring& description,
                                                      bool makeDefault, bool openEnrollment)
{
    try {
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            LogError("CTeacherClassroomManager::CreateClassroom - invalid spClassroomManager");
            return {};
        }
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        if (!classroomManager->CreateClassroom(classroom) || !classroom) {
            LogError("CTeacherClassroomManager::CreateClassroom - invalid classroom entity");
            return {};
        }
        const std::string id = classroom->GetId();
        classroom->SetName(name);
        classroom->SetDescription(description);
        classroom->SetOpenEnrollment(openEnrollment);
        if (!classroomManager->AddClassroom(classroom)) {
            LogError("CTeacherClassroomManager::CreateClassroom - AddClassroom failed");
            return {};
        }
        if (!m_spTeacherSettings) {
            LogError("CTeacherClassroomManager::CreateClassroom - invalid spTeacherSettings");
            return {};
        }
        if (makeDefault)
            CTeacherSettings::SetDefaultClassroom(StringToCString(id));
        return id;
    }
    ORVEL_CATCH_ALL({})
}

bool CTeacherClassroomManager::UpdateClassroom(const std::wstring& classroomId)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::UpdateClassroom - classroom not found");
            return false;
        }
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            LogError("CTeacherClassroomManager::UpdateClassroom - invalid spClassroomManager");
            return false;
        }
        if (!classroomManager->UpdateClassroom(classroom)) {
            LogError("CTeacherClassroomManager::UpdateClassroom - cannot update classroom");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::UpdateClassroom(const std::wstring& classroomId, const std::wstring& name,
                                               const std::wstring& description, bool makeDefault,
                                               bool openEnrollment)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::UpdateClassroom - invalid spClassroom");
            return false;
        }
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            LogError("CTeacherClassroomManager::UpdateClassroom - invalid spClassroomManager");
            return false;
        }
        if (!m_spTeacherSettings) {
            LogError("CTeacherClassroomManager::UpdateClassroom - invalid spTeacherSettings");
            return false;
        }
        // The entity takes the new values only for as long as the save runs:
        // a change the file did not take would otherwise show as saved, and
        // the next save of the classroom (after a drop, say) would write it.
        const std::wstring oldName = classroom->GetName();
        const std::wstring oldDescription = classroom->GetDescription();
        const bool oldOpenEnrollment = classroom->IsOpenEnrollment();
        classroom->SetName(name);
        classroom->SetDescription(description);
        classroom->SetOpenEnrollment(openEnrollment);
        if (!classroomManager->UpdateClassroom(classroom)) {
            classroom->SetName(oldName);
            classroom->SetDescription(oldDescription);
            classroom->SetOpenEnrollment(oldOpenEnrollment);
            LogError("CTeacherClassroomManager::UpdateClassroom - cannot update classroom");
            return false;
        }
        if (makeDefault) {
            CTeacherSettings::SetDefaultClassroom(classroomId);
        } else {
            std::wstring defaultId;
            if (GetDefaultClassroomId(defaultId) && SameClassroomId(defaultId, classroomId))
                CTeacherSettings::SetDefaultClassroom(L"");
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::RemoveClassroom(const std::wstring& classroomId)
{
    try {
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            LogError("CTeacherClassroomManager::RemoveClassroom - invalid spClassroomManager");
            return false;
        }
        return classroomManager->RemoveClassroom(CStringToString(classroomId));
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetClassrooms(std::vector<std::shared_ptr<IOrvelEntityClassroom>>& classrooms)
{
    try {
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            LogError("CTeacherClassroomManager::GetClassrooms - invalid spClassroomManager");
            return false;
        }
        if (!classroomManager->GetClassrooms(0, classrooms)) {
            LogError("CTeacherClassroomManager::GetClassrooms - GetClassrooms failed");
            return false;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetClassroomInfo(const std::wstring& classroomId, std::wstring& name,
                                                std::wstring& description, bool& openEnrollment, bool& isDefault)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::GetClassroomInfo - invalid spClassroom");
            return false;
        }
        name = WStringToCString(classroom->GetName());
        description = WStringToCString(classroom->GetDescription());
        openEnrollment = classroom->IsOpenEnrollment();
        std::wstring defaultId;
        isDefault = GetDefaultClassroomId(defaultId) && SameClassroomId(defaultId, classroomId);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetClassroomCode(const std::wstring& classroomId, std::wstring& classCode)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::GetClassroomCode - invalid spClassroom");
            return false;
        }
        classCode = StringToCString(classroom->GetClassroomCode());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetStartedClassroomCode(std::wstring& classCode)
{
    try {
        const auto classroom = GetStartedClassroom();
        if (!classroom)
            return false;
        classCode = StringToCString(classroom->GetClassroomCode());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetDefaultClassroomId(std::wstring& classroomId)
{
    try {
        if (!m_spTeacherSettings) {
            LogError("CTeacherClassroomManager::GetDefaultClassroomId - invalid spTeacherSettings");
            return false;
        }
        const std::wstring stored = CTeacherSettings::GetDefaultClassroom();
        classroomId.clear();
        if (stored.empty())
            return true;
        // The classroom's own spelling: the repository finds a classroom
        // only by that.
        FindSavedClassroomId(stored, classroomId);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetUnreadableDefaultClassroomFile(std::wstring& path)
{
    try {
        if (!m_spTeacherSettings || m_strClassroomFolder.empty())
            return false;
        // The id becomes a file name: one that could name anything but a file
        // of the classroom folder is no classroom's.
        const std::wstring id = CTeacherSettings::GetDefaultClassroom();
        if (id.empty() || id.size() > kMaxClassroomIdLength ||
            !std::all_of(id.begin(), id.end(), [](wchar_t c) {
                return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'-' ||
                       c == L'_';
            }))
            return false;
        std::wstring savedId;
        if (!FindSavedClassroomId(id, savedId) || !savedId.empty())
            return false;
        std::wstring file = m_strClassroomFolder;
        if (file.back() != L'/')
            file += L'/';
        file += id + kClassroomFileExtension;
        std::string utf8;
        std::error_code error;
        if (!orvel::text::WideToUtf8(file, utf8) || !std::filesystem::is_regular_file(utf8, error))
            return false;
        path = file;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetClassroomName(const std::wstring& classroomId, std::wstring& name)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::GetClassroomName - invalid spClassroom");
            return false;
        }
        name = WStringToCString(classroom->GetName());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---------------------------------------------------------------------------
// The class

bool CTeacherClassroomManager::StartClassroom(const std::wstring& classroomId)
{
    try {
        if (!m_spTeacherManager) {
            LogError("CTeacherClassroomManager::StartClassroom - invalid m_spTeacherManager");
            return false;
        }
        return m_spTeacherManager->StartClassroom(CStringToString(classroomId));
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::StopClassroom(bool silently)
{
    try {
        if (!m_spTeacherManager)
            return false;
        if (!m_spTeacherManager->IsClassroomStarted()) {
            LogInfo("CTeacherClassroomManager::StopClassroom - there is no started classroom.");
            return true;
        }
        InternalStopAllFeatures();
        if (!silently) {
            auto classroom = GetStartedClassroom();
            if (!classroom) {
                LogError("CTeacherClassroomManager::StopClassroom - invalid spClassroom");
                return false;
            }
            std::list<std::shared_ptr<IOrvelEntityUser>> students;
            if (!classroom->GetUsers(eUserFilterAll, students)) {
                LogError("CTeacherClassroomManager::StopClassroom - GetUsers failed.");
                return false;
            }
            for (const auto& student : students) {
                if (!student)
                    continue;
                if (!student->IsPersistent()) {
                    OnStudentLeave(student);
                    continue;
                }
                auto info = std::make_unique<StudentInfo>();
                info->m_strStudentId = IdText(student->GetId());
                info->m_bPersistent = 1;
                if (!PostStudentChange(std::move(info), StudentPresence::Left))
                    orvel::log::Write(orvel::log::Warning,
                                      "CTeacherClassroomManager::StopClassroom - could not post student info");
            }
        }
        return m_spTeacherManager->StopClassroom();
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetStartedClassroomInfo(int& connected, int& selectedConnected)
{
    try {
        if (!m_spTeacherManager || !m_spTeacherManager->IsClassroomStarted())
            return false;
        connected = 0;
        selectedConnected = 0;
        auto classroom = GetStartedClassroom();
        if (!classroom) {
            LogError("CTeacherClassroomManager::GetStartedClassroomInfo - GetStartedClassroom null.");
            return false;
        }
        std::list<std::shared_ptr<IOrvelEntityUser>> students;
        if (!classroom->GetUsers(eUserFilterConnected, students)) {
            LogError("CTeacherClassroomManager::GetStartedClassroomInfo - GetUsers failed.");
            return false;
        }
        for (const auto& student : students) {
            if (!student)
                continue;
            ++connected;
            if (student->IsSelected())
                ++selectedConnected;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---------------------------------------------------------------------------
// Students

bool CTeacherClassroomManager::AddStudent(const std::wstring& classroomId, const std::wstring& machineName,
                                          std::uint32_t address, std::wstring& studentId)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::AddStudent - classroom not found");
            return false;
        }
        auto classroomManager = m_wpClassroomManager.lock();
        if (!classroomManager) {
            LogError("CTeacherClassroomManager::AddStudent - invalid spClassroomManager");
            return false;
        }
        std::shared_ptr<IOrvelEntityUser> student;
        if (!classroomManager->CreateUser(student) || !student) {
            LogError("CTeacherClassroomManager::AddStudent - failed to create user");
            return false;
        }
        auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(student);
        if (!info) {
            LogError("CTeacherClassroomManager::AddStudent - can't get info object");
            return false;
        }
        info->SetMachineName(machineName);
        info->SetIPAddress(address);
        student->SetPersistent(true);
        if (!classroom->AddUser(student)) {
            LogError("CTeacherClassroomManager::AddStudent - cannot add user to class");
            return false;
        }
        studentId = StringToCString(student->GetId());
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::IsStudentAdded(const std::wstring& classroomId, const std::wstring& machineName,
                                              std::wstring& studentId)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::IsStudentAdded - failed to retrieve classroom info");
            return false;
        }
        std::list<std::shared_ptr<IOrvelEntityUser>> students;
        if (!classroom->GetUsers(eUserFilterAll, students)) {
            LogError("CTeacherClassroomManager::IsStudentAdded - failed to retrieve users");
            return false;
        }
        for (const auto& student : students) {
            auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(student);
            if (!info) {
                LogError("CTeacherClassroomManager::IsStudentAdded - can't get info object.");
                continue;
            }
            if (EqualsIgnoringCase(info->GetMachineName(), machineName)) {
                studentId = StringToCString(student->GetId());
                return true;
            }
        }
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::SelectStudent(const std::wstring& classroomId, const std::wstring& studentId,
                                             bool selected)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::SelectStudent - failed to retrieve classroom");
            return false;
        }
        std::shared_ptr<IOrvelEntityUser> student;
        classroom->GetUser(CStringToString(studentId), student);
        if (!student) {
            LogError("CTeacherClassroomManager::SelectStudent - failed to retrieve user");
            return false;
        }
        student->SetSelected(selected);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetStudents(const std::wstring& classroomId,
                                           std::list<std::shared_ptr<IOrvelEntityUser>>& students)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::GetStudents - failed to retrieve classroom");
            return false;
        }
        return classroom->GetUsers(eUserFilterAll, students);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetConnectedStudents(const std::wstring& classroomId,
                                                    std::list<std::shared_ptr<IOrvelEntityUser>>& students)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::GetConnectedStudents - failed to retrieve classroom");
            return false;
        }
        return classroom->GetUsers(eUserFilterConnected, students);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::GetSelectStudents(const std::wstring& classroomId,
                                                 std::list<std::shared_ptr<IOrvelEntityUser>>& students)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::GetSelectStudents - failed to retrieve classroom");
            return false;
        }
        return classroom->GetUsers(eUserFilterSelected, students);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::DismissStudents(const std::wstring& classroomId,
                                               const std::list<std::shared_ptr<IOrvelEntityUser>>& students)
{
    try {
        auto classroom = GetClassroom(classroomId);
        if (!classroom) {
            LogError("CTeacherClassroomManager::DismissStudents - failed to retrieve classroom");
            return false;
        }
        // All at once: the classroom is saved once for them, and this thread
        // does not wait for it.
        std::vector<std::pair<std::string, int>> dismissed;
        for (const auto& student : students) {
            if (!student)
                continue;
            dismissed.emplace_back(student->GetId(), student->IsPersistent() ? kDismissPersistent : kDismissOther);
        }
        if (!dismissed.empty() &&
            (!m_spTeacherManager || !m_spTeacherManager->DismissStudents(classroom->GetId(), dismissed)))
            orvel::log::Write(orvel::log::Warning, "CTeacherClassroomManager::DismissStudents - dismiss failed.");
        // Changes only on this thread, so it is read without the lock.
        if (m_spLiveViewDisplay)
            for (const auto& [id, reason] : dismissed)
                m_spLiveViewDisplay->CloseFeatureWindow(IdText(id));
        RecordHitEvent(L"MainToolbar", L"DismissStudent", L"", static_cast<int>(students.size()));
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// ---------------------------------------------------------------------------
// Features

void CTeacherClassroomManager::RecordHitEvent(const std::wstring& category, const std::wstring& action,
                                              const std::wstring& label, int value)
{
    try {
        auto analytics = std::dynamic_pointer_cast<IBaseAnalytics>(m_spTeacherManager);
        if (!analytics) {
            LogError("CTeacherClassroomManager::RecordHitEvent - invalid IBaseAnalytics");
            return;
        }
        analytics->RecordHitEvent(category, action, label, value);
    }
    ORVEL_CATCH_ALL()
}

bool CTeacherClassroomManager::IsFeatureStarted(int featureId)
{
    auto featureManager = m_wpFeatureManager.lock();
    if (!featureManager) {
        LogError("CTeacherClassroomManager::IsFeatureStarted - invalid spFeatureManager");
        return false;
    }
    std::shared_ptr<IOrvelFeature> feature;
    featureManager->GetFeature(featureId, feature);
    return feature && feature->GetState() == eFeatureRunning;
}

bool CTeacherClassroomManager::IsAttentionActive()
{
    try {
        return IsFeatureStarted(eFeatureBlankScreen);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::IsLockWebActive()
{
    try {
        return IsFeatureStarted(eFeatureBlockWeb);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::IsDemoActive()
{
    try {
        return IsFeatureStarted(eFeatureDemo);
    }
    ORVEL_CATCH_ALL(false)
}

void CTeacherClassroomManager::ToggleFeature(int featureId, bool active, int demoDisplayMode,
                                             const FeatureToggleTexts& texts)
{
    auto featureManager = m_wpFeatureManager.lock();
    if (!featureManager) {
        LogError(texts.managerGone);
        return;
    }
    if (!active) {
        LogInfo(texts.off);
        featureManager->Stop(featureId);
        return;
    }
    LogInfo(texts.on);
    std::shared_ptr<IOrvelFeature> feature;
    if (!featureManager->CreateFeature(featureId, feature) || !feature) {
        LogError(texts.createFailed);
        return;
    }
    if (featureId == eFeatureDemo) {
        auto demo = std::dynamic_pointer_cast<IOrvelFeatureDemo>(feature);
        if (!demo)
            return;
        demo->SetDisplayOption(demoDisplayMode, false);
    }
    if (!feature->Run())
        LogError(texts.runFailed);
}

void CTeacherClassroomManager::SetAttentionActive(bool active)
{
    static const FeatureToggleTexts texts{
        "CTeacherClassroomManager::SetAttentionActive - invalid spFeatureManager",
        "CTeacherClassroomManager::SetAttentionActive - START feature",
        "CTeacherClassroomManager::SetAttentionActive - failed to create feature",
        "CTeacherClassroomManager::SetAttentionActive - run feature failed",
        "CTeacherClassroomManager::SetAttentionActive - STOP feature"};
    try {
        ToggleFeature(eFeatureBlankScreen, active, 0, texts);
    }
    ORVEL_CATCH_ALL()
}

void CTeacherClassroomManager::SetLockWebActive(bool active)
{
    static const FeatureToggleTexts texts{
        "CTeacherClassroomManager::SetLockWebActive - invalid spFeatureManager",
        "CTeacherClassroomManager::SetLockWebActive - START feature",
        "CTeacherClassroomManager::SetLockWebActive - failed to create feature",
        "CTeacherClassroomManager::SetLockWebActive - run feature failed",
        "CTeacherClassroomManager::SetLockWebActive - STOP feature"};
    try {
        ToggleFeature(eFeatureBlockWeb, active, 0, texts);
    }
    ORVEL_CATCH_ALL()
}

void CTeacherClassroomManager::SetDemoActive(bool active, int displayMode)
{
    static const FeatureToggleTexts texts{
        "CTeacherClassroomManager::SetDemoActive - invalid spFeatureManager",
        "CTeacherClassroomManager::SetDemoActive - START feature",
        "CTeacherClassroomManager::SetDemoActive - failed to create feature",
        "CTeacherClassroomManager::SetDemoActive - run feature failed",
        "CTeacherClassroomManager::SetDemoActive - STOP feature"};
    try {
        ToggleFeature(eFeatureDemo, active, displayMode, texts);
    }
    ORVEL_CATCH_ALL()
}

bool CTeacherClassroomManager::IsDemoRunningAs(int displayMode)
{
    try {
        auto featureManager = m_wpFeatureManager.lock();
        if (!featureManager) {
            LogError("CTeacherClassroomManager::IsDemoRunningAs - invalid spFeatureManager");
            return false;
        }
        std::shared_ptr<IOrvelFeature> feature;
        if (!featureManager->GetFeature(eFeatureDemo, feature) || !feature) {
            LogInfo("CTeacherClassroomManager::IsDemoRunningAs - no feature");
            return false;
        }
        auto demo = std::dynamic_pointer_cast<IOrvelFeatureDemo>(feature);
        if (!demo) {
            LogError("CTeacherClassroomManager::IsDemoRunningAs - returned feature is not FeatureDemo object");
            return false;
        }
        int option = 0;
        return feature->GetState() == eFeatureRunning && demo->GetDisplayOption(option) && option == displayMode;
    }
    ORVEL_CATCH_ALL(false)
}

void CTeacherClassroomManager::ActivateLiveView()
{
    try {
        std::lock_guard lock(m_csLiveView);
        if (m_spLiveViewDisplay)
            m_spLiveViewDisplay->RestoreAllFeatureWindows();
        if (!IsFeatureStarted(eFeatureLiveView) && !StartLiveViewFeature()) {
            LogError("CTeacherClassroomManager::ActivateLiveView - could not START feature");
            return;
        }
        if (!m_spLiveViewDisplay)
            StartLiveViewDisplayFeature();
        if (!AddStudentsToLiveViewFeature())
            LogError("CTeacherClassroomManager::ActivateLiveView - could not add students to LIVE VIEW feature");
    }
    ORVEL_CATCH_ALL()
}

bool CTeacherClassroomManager::StartLiveViewFeature()
{
    LogInfo("CTeacherClassroomManager::StartLiveViewFeature - START feature");
    auto featureManager = m_wpFeatureManager.lock();
    if (!featureManager) {
        LogError("CTeacherClassroomManager::StartLiveViewFeature - invalid spFeatureManager");
        return false;
    }
    std::shared_ptr<IOrvelFeature> feature;
    if (!featureManager->CreateFeature(eFeatureLiveView, feature) || !feature) {
        LogError("CTeacherClassroomManager::StartLiveViewFeature - failed to create feature");
        return false;
    }
    if (!feature->Run()) {
        LogError("CTeacherClassroomManager::StartLiveViewFeature - run feature failed");
        return false;
    }
    return true;
}

void CTeacherClassroomManager::StartLiveViewDisplayFeature()
{
    if (!m_spLiveViewDisplay) {
        if (m_fnCreateLiveViewDisplay)
            m_spLiveViewDisplay = m_fnCreateLiveViewDisplay(kLiveViewIconId);
        if (!m_spLiveViewDisplay) {
            LogError("CTeacherClassroomManager::StartLiveViewDisplayFeature - no live-view display");
            return;
        }
        m_spLiveViewDisplay->Begin();
        // A display that ended with tickets it never returned holds no
        // student's frames back from this one.
        m_spFrameSlots = MakeFrameSlots(m_spComputers, m_fnStageClock);
    }
    m_spLiveViewDisplay->StartDisplayFeature();
    m_spLiveViewDisplay->SetState(eFeatureRunning);
}

bool CTeacherClassroomManager::GetSelectedConnectedStudents(std::list<std::shared_ptr<IOrvelEntityUser>>& students)
{
    students.clear();
    auto classroom = GetStartedClassroom();
    if (!classroom) {
        LogError("CTeacherClassroomManager::GetSelectedConnectedStudents - GetStartedClassroom null.");
        return false;
    }
    std::list<std::shared_ptr<IOrvelEntityUser>> connected;
    if (!classroom->GetUsers(eUserFilterConnected, connected)) {
        LogError("CTeacherClassroomManager::GetSelectedConnectedStudents - GetUsers failed.");
        return false;
    }
    for (const auto& student : connected)
        if (student && student->IsSelected())
            students.push_back(student);
    return true;
}

bool CTeacherClassroomManager::AddStudentsToLiveViewFeature()
{
    std::list<std::shared_ptr<IOrvelEntityUser>> students;
    if (!GetSelectedConnectedStudents(students))
        return false;
    if (students.empty())
        return true;
    auto featureManager = m_wpFeatureManager.lock();
    if (!featureManager) {
        LogError("CTeacherClassroomManager::AddStudentsToLiveViewFeature - invalid spFeatureManager");
        return false;
    }
    std::shared_ptr<IOrvelFeature> feature;
    if (!featureManager->GetFeature(eFeatureLiveView, feature) || !feature)
        return false;
    if (!feature->AddUsers(students))
        return false;
    for (const auto& student : students) {
        std::wstring title = student->GetNickname();
        if (title.empty())
            title = student->GetUserName();
        if (m_spLiveViewDisplay)
            m_spLiveViewDisplay->CreateFeatureWindow(IdText(student->GetId()), Bounded(std::move(title)));
    }
    return true;
}

bool CTeacherClassroomManager::StopLiveView()
{
    try {
        std::lock_guard lock(m_csLiveView);
        StopLiveViewFeature();
        return StopLiveViewDisplayFeature();
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::StopLiveViewFeature()
{
    LogInfo("CTeacherClassroomManager::StopLiveViewFeature - STOP feature");
    auto featureManager = m_wpFeatureManager.lock();
    if (!featureManager) {
        LogError("CTeacherClassroomManager::StopLiveViewFeature - invalid spFeatureManager");
        return false;
    }
    return featureManager->Stop(eFeatureLiveView);
}

bool CTeacherClassroomManager::StopLiveViewDisplayFeature()
{
    if (!m_spLiveViewDisplay)
        return false;
    m_spLiveViewDisplay->StopDisplayFeature();
    m_spLiveViewDisplay->End(kLiveViewEndTimeout);
    m_spLiveViewDisplay.reset();
    return true;
}

void CTeacherClassroomManager::InternalStopAllFeatures()
{
    std::lock_guard lock(m_csLiveView);
    auto featureManager = m_wpFeatureManager.lock();
    if (!featureManager) {
        LogError("CTeacherClassroomManager::InternalStopAllFeatures - null feature manager.");
        return;
    }
    featureManager->StopAll();
}

void CTeacherClassroomManager::StopAll()
{
    try {
        InternalStopAllFeatures();
        RecordHitEvent(L"MainToolbar", L"StopAll", L"", 0);
    }
    ORVEL_CATCH_ALL()
}

bool CTeacherClassroomManager::StartDiscoveryService(const std::shared_ptr<IOrvelDiscoveryEvents>& events)
{
    try {
        auto discoveryManager = m_wpDiscoveryManager.lock();
        if (!discoveryManager) {
            LogError("CTeacherClassroomManager::StartDiscoveryService - invalid spDiscoveryManager");
            return false;
        }
        return discoveryManager->StartService(eDiscoveryWindowsNetwork, events);
    }
    ORVEL_CATCH_ALL(false)
}

bool CTeacherClassroomManager::StopDiscoveryService()
{
    try {
        auto discoveryManager = m_wpDiscoveryManager.lock();
        if (!discoveryManager) {
            LogError("CTeacherClassroomManager::StopDiscoveryService - invalid spDiscoveryManager");
            return false;
        }
        return discoveryManager->StopService(eDiscoveryWindowsNetwork);
    }
    ORVEL_CATCH_ALL(false)
}

void CTeacherClassroomManager::SetThumbnailSize(int width, int height)
{
    try {
        if (!m_spTeacherManager) {
            LogError("CTeacherClassroomManager::SetThumbnailSize - invalid m_spTeacherManager");
            return;
        }
        if (m_spTeacherManager->IsClassroomStarted())
            m_spTeacherManager->SetThumbnailSize(width, height);
    }
    ORVEL_CATCH_ALL()
}

void CTeacherClassroomManager::AppendMcsIds(const std::list<std::shared_ptr<IOrvelEntityUser>>& users,
                                            std::vector<std::uint16_t>& ids)
{
    for (const auto& user : users) {
        auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        if (!info) {
            LogError("CTeacherClassroomManager::PushALink - can't get info object.");
            continue;
        }
        ids.push_back(info->GetMCSId());
    }
}

void CTeacherClassroomManager::PushALink(const std::wstring& url)
{
    try {
        // The students read the address as UTF-16LE units without a terminator.
        std::string payload;
        orvel::text::AppendUtf16Le(url, payload);
        std::string startedId;
        if (!m_spTeacherManager || !m_spTeacherManager->GetStartedClassroomId(startedId)) {
            LogError("CTeacherClassroomManager::PushALink - GetStartedClassroomId failed.");
            return;
        }
        const std::wstring classroomId = StringToCString(startedId);
        std::vector<std::uint16_t> recipients;
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        GetSelectStudents(classroomId, users);
        AppendMcsIds(users, recipients);
        if (recipients.empty()) {
            users.clear();
            GetConnectedStudents(classroomId, users);
            AppendMcsIds(users, recipients);
        }
        if (recipients.empty()) {
            LogError("CTeacherClassroomManager::PushALink - no users added to feature.");
            return;
        }
        m_spTeacherManager->SendDataContainer(std::move(recipients), eDataContainerPushLink, payload.data(),
                                              static_cast<std::uint32_t>(payload.size()));
    }
    ORVEL_CATCH_ALL()
}

std::shared_ptr<IOrvelEntityClassroom> CTeacherClassroomManager::GetClassroom(const std::wstring& classroomId)
{
    auto classroomManager = m_wpClassroomManager.lock();
    if (!classroomManager) {
        LogError("CTeacherClassroomManager::GetClassroom - invalid spClassroomManager");
        return {};
    }
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    if (!classroomManager->GetClassroom(CStringToString(classroomId), classroom) || !classroom) {
        LogError("CTeacherClassroomManager::GetClassroom - failed to retrieve classroom");
        return {};
    }
    return classroom;
}

bool CTeacherClassroomManager::FindSavedClassroomId(const std::wstring& id, std::wstring& savedId)
{
    savedId.clear();
    std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
    if (!GetClassrooms(classrooms))
        return false;
    for (const auto& classroom : classrooms) {
        if (!classroom)
            continue;
        const std::wstring saved = StringToCString(classroom->GetId());
        if (SameClassroomId(saved, id)) {
            savedId = saved;
            break;
        }
    }
    return true;
}

std::shared_ptr<IOrvelEntityClassroom> CTeacherClassroomManager::GetStartedClassroom()
{
    auto classroomManager = m_wpClassroomManager.lock();
    if (!classroomManager) {
        LogError("CTeacherClassroomManager::GetStartedClassroom - invalid spClassroomManager");
        return {};
    }
    std::string id;
    if (!m_spTeacherManager || !m_spTeacherManager->GetStartedClassroomId(id)) {
        LogError("CTeacherClassroomManager::GetStartedClassroom - GetStartedClassroomId failed.");
        return {};
    }
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    classroomManager->GetClassroom(id, classroom);
    return classroom;
}

// ---------------------------------------------------------------------------
// Library events

void CTeacherClassroomManager::OnClassroomStateChanged(int state)
{
    try {
        {
            // A class that starts or stops again joins its students anew.
            std::lock_guard lock(m_csJoined);
            m_mapJoined.clear();
        }
        if (auto mainWindow = m_spMainWindow.load())
            mainWindow->Post(kMsgClassroomState, static_cast<WPARAM>(state), nullptr);
    }
    ORVEL_CATCH_ALL()
}

void CTeacherClassroomManager::OnStudentJoin(std::shared_ptr<IOrvelEntityUser> user)
{
    try {
        auto featureManager = m_wpFeatureManager.lock();
        if (!featureManager) {
            LogStudentError(eLineJoinNoFeatures, ComputerOf(user),
                            "CTeacherClassroomManager::OnStudentJoin - invalid spFeatureManager");
            return;
        }
        auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        if (!info) {
            LogStudentError(eLineJoinNoInfo, ComputerOf(user),
                            "CTeacherClassroomManager::OnStudentJoin - can't get info object.");
            return;
        }
        auto record = std::make_unique<StudentInfo>();
        record->m_strStudentId = IdText(user->GetId());
        record->m_strMachineName = Bounded(WStringToCString(info->GetMachineName()));
        record->m_strNickname = Bounded(user->GetNickname());
        record->m_dwIPAddress = info->GetIPAddress();
        {
            // The same student joined again on the same session with nothing
            // changed (its computer repeating what it is): the features and
            // the window know all of it already. On another session it is a
            // join: the features reach the student by its session.
            JoinedStudent joined{user, record->m_strMachineName, record->m_strNickname, record->m_dwIPAddress,
                                 info->GetMCSId()};
            std::lock_guard lock(m_csJoined);
            auto [it, added] = m_mapJoined.try_emplace(record->m_strStudentId, joined);
            if (!added && it->second == joined)
                return;
            it->second = std::move(joined);
        }
        featureManager->AddUser(user);
        const std::wstring studentId = record->m_strStudentId;
        if (!PostStudentChange(std::move(record), StudentPresence::Joined)) {
            LogStudentError(eLineJoinNotPosted, ComputerOf(user),
                            "CTeacherClassroomManager::OnStudentJoin - could not send student info");
            // Not shown: the next join is no repetition.
            std::lock_guard lock(m_csJoined);
            m_mapJoined.erase(studentId);
        }
    }
    ORVEL_CATCH_ALL()
}

void CTeacherClassroomManager::OnStudentLeave(std::shared_ptr<IOrvelEntityUser> user)
{
    try {
        if (!user)
            return;
        auto record = std::make_unique<StudentInfo>();
        record->m_strStudentId = IdText(user->GetId());
        record->m_bPersistent = user->IsPersistent() ? 1 : 0;
        const std::wstring studentId = record->m_strStudentId;
        {
            std::lock_guard lock(m_csJoined);
            m_mapJoined.erase(studentId);
        }
        if (!PostStudentChange(std::move(record), StudentPresence::Left)) {
            LogStudentError(eLineLeaveNotPosted, ComputerOf(user),
                            "CTeacherClassroomManager::OnStudentLeave - could not send student info");
            return;
        }
        std::lock_guard lock(m_csLiveView);
        m_spFrameSlots->Forget(studentId);
        if (m_spLiveViewDisplay)
            m_spLiveViewDisplay->CloseFeatureWindow(studentId);
    }
    ORVEL_CATCH_ALL()
}

// The window takes what it has not taken of a student as one record (see
// MergeStudentChange), through the message of the first change that waited.
// A thumbnail still waiting when the student leaves is withdrawn: it would
// show the student's tile as there again. A student that left is forgotten
// by its slots once the window took the leave.
bool CTeacherClassroomManager::PostStudentChange(std::unique_ptr<StudentInfo> record, StudentPresence change)
{
    record->m_ePresence = change;
    const std::wstring studentId = record->m_strStudentId;
    m_spComputers->Note(studentId, record->m_dwIPAddress ? record->m_dwIPAddress : orvel::log::LinePeerOf(studentId));
    const UINT message = change == StudentPresence::Joined ? kMsgStudentJoined
                         : change == StudentPresence::Left ? kMsgStudentLeft
                                                           : kMsgNicknameUpdated;
    const bool posted =
        PostNewestRecord(m_spMainWindow.load().get(), message, *m_spStudentSlots, studentId, std::move(record));
    if (change == StudentPresence::Left) {
        m_spThumbnailSlots->Withdraw(studentId);
        m_spThumbnailSlots->Forget(studentId);
        m_spStudentSlots->Forget(studentId);
        m_spComputers->Forget(studentId);
    }
    return posted;
}

void CTeacherClassroomManager::OnDataContainer(std::shared_ptr<IDataContainer> container)
{
    try {
        if (!container) {
            LogError("CTeacherClassroomManager::OnDataContainer - null spDataContainer");
            return;
        }
        const std::uint32_t computer = ComputerOf(container->GetPeerAddress(), container->GetUserId());
        std::shared_ptr<COrvelMemoryBuffer> data;
        if (!container->GetData(data) || !data) {
            LogStudentError(eLineContainerEmpty, computer,
                            "CTeacherClassroomManager::OnDataContainer - could not get data container data");
            return;
        }
        if (container->GetType() == eDataContainerNickname)
            StudentNicknameUpdated(container->GetUserId(), data, computer);
    }
    ORVEL_CATCH_ALL()
}

void CTeacherClassroomManager::StudentNicknameUpdated(const std::string& studentId,
                                                      const std::shared_ptr<COrvelMemoryBuffer>& nickname,
                                                      std::uint32_t computer)
{
    // UTF-16LE units without a terminator; an odd last byte is no unit. The
    // used count is believed only as far as the buffer really holds bytes.
    const std::uint32_t used = nickname->GetSize();
    if ((used != 0 && !nickname->GetData()) || used > nickname->GetCapacity()) {
        LogStudentError(eLineNicknameMalformed, computer,
                        "CTeacherClassroomManager::StudentNicknameUpdated - malformed nickname");
        return;
    }
    const std::size_t units = used / 2;
    if (units > kMaxStudentTextLength) {
        LogStudentError(eLineNicknameTooLong, computer,
                        "CTeacherClassroomManager::StudentNicknameUpdated - nickname too long");
        return;
    }
    const std::wstring text = units ? orvel::text::FromUtf16Le(nickname->GetData(), units) : std::wstring();

    auto classroomManager = m_wpClassroomManager.lock();
    if (!classroomManager) {
        LogStudentError(eLineNicknameNoManager, computer,
                        "CTeacherClassroomManager::StudentNicknameUpdated - invalid spClassroomManager");
        return;
    }
    auto classroom = GetStartedClassroom();
    if (!classroom) {
        LogStudentError(eLineNicknameNoClassroom, computer,
                        "CTeacherClassroomManager::StudentNicknameUpdated - invalid spClassroom");
        return;
    }
    std::shared_ptr<IOrvelEntityUser> student;
    classroom->GetUser(studentId, student);
    if (!student) {
        LogStudentError(eLineNicknameNoStudent, computer,
                        "CTeacherClassroomManager::StudentNicknameUpdated - invalid spStudent");
        return;
    }
    // A nickname the student already has changes nothing that is kept or
    // shown: the classroom file is not written again, the tile not told.
    if (student->GetNickname() == text)
        return;
    student->SetNickname(text);
    // On the classroom thread: a student that changes its nickname again
    // and again must not make it wait for the disk each time.
    classroomManager->SaveClassroomLater(classroom);

    auto record = std::make_unique<StudentInfo>();
    record->m_strStudentId = IdText(studentId);
    record->m_strNickname = text;
    if (!PostStudentChange(std::move(record), StudentPresence::Renamed))
        LogStudentError(eLineNicknameNotPosted, computer,
                        "CTeacherClassroomManager::StudentNicknameUpdated: could not send student info");
}

void CTeacherClassroomManager::LogStudentError(std::uint32_t line, std::uint32_t computer, const char* text)
{
    if (const auto count = m_studentLines.Admit(orvel::log::LineKey(line, computer)))
        orvel::log::Write(orvel::log::Error, text + *count);
}

void CTeacherClassroomManager::OnDemoUpdateFrame(std::unique_ptr<IOrvelImage> frame)
{
    frame.reset();
}

void CTeacherClassroomManager::OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData> thumbnail)
{
    try {
        if (!thumbnail)
            return;
        auto record = std::make_unique<ThumbnailInfo>();
        record->m_spImageBuffer = thumbnail->GetImageData();
        record->m_strStudentId = IdText(thumbnail->GetUserId());
        record->m_nComputer = ComputerOf(thumbnail->GetPeerAddress(), thumbnail->GetUserId());
        m_spComputers->Note(record->m_strStudentId, record->m_nComputer);
        // One thumbnail per student waits for the window, the newest; the
        // window's queue holds a ticket per student at most, so one
        // student's flood never stands before another's picture.
        const std::wstring studentId = record->m_strStudentId;
        if (!PostNewestRecord(m_spMainWindow.load().get(), kMsgThumbnail, *m_spThumbnailSlots, studentId,
                              std::move(record)))
            LogStudentError(eLineThumbnailNotPosted, ComputerOf(thumbnail->GetPeerAddress(), thumbnail->GetUserId()),
                            "CTeacherClassroomManager::OnThumbnailReceived - could not send thumbnail info");
    }
    ORVEL_CATCH_ALL()
}

void CTeacherClassroomManager::OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame> frame)
{
    try {
        std::lock_guard lock(m_csLiveView);
        const auto displayTakesFrames = [this] {
            return m_spLiveViewDisplay && !m_spLiveViewDisplay->IsEnding();
        };
        if (!displayTakesFrames() || m_spLiveViewDisplay->GetState() != eFeatureRunning || !frame)
            return;
        std::uint16_t x = 0, y = 0, width = 0, height = 0;
        const void* data = nullptr;
        int count = 0;
        if (!frame->GetChunk(0, x, y, width, height, data, count) || !data || count < 0) {
            LogStudentError(eLineFrameBadChunk, ComputerOf(frame->GetPeerAddress(), frame->GetUserId()),
                            "CTeacherClassroomManager::OnLiveViewReceived - bad image chunk received");
            return;
        }
        if (count == 0) {
            LogStudentError(eLineFrameEmpty, ComputerOf(frame->GetPeerAddress(), frame->GetUserId()),
                            "CTeacherClassroomManager::OnLiveViewReceived - could not set image bytes");
            return;
        }
        // The picture travels as the frame's own bytes: the record shares
        // the frame instead of copying them.
        auto record = std::make_unique<LiveViewImageInfo>();
        record->m_strStudentId = IdText(frame->GetUserId());
        record->m_nComputer = ComputerOf(frame->GetPeerAddress(), frame->GetUserId());
        m_spComputers->Note(record->m_strStudentId, record->m_nComputer);
        record->m_spFrameBytes = std::shared_ptr<const std::uint8_t>(frame, static_cast<const std::uint8_t*>(data));
        record->m_nFrameBytes = static_cast<std::uint32_t>(count);
        record->m_nWidth = width;
        record->m_nHeight = height;
        if (!displayTakesFrames())
            return;
        // One frame per student waits for the live view's thread, the
        // newest; only when none waited does a record go to the thread, and
        // it takes the newest when it comes to it.
        const std::wstring studentId = record->m_strStudentId;
        auto ticket = m_spFrameSlots->Offer(studentId, std::move(record));
        if (!ticket)
            return;
        auto envelope = std::make_unique<LiveViewImageInfo>();
        envelope->m_strStudentId = studentId;
        envelope->m_nComputer = m_spComputers->Of(studentId);
        envelope->m_spNewest = std::make_shared<NewestFrameSource>(std::move(ticket));
        if (m_spLiveViewDisplay->PostThreadMsg(kMsgLiveViewFrame, 0, reinterpret_cast<LPARAM>(envelope.get()),
                                               kThreadMsgTries))
            envelope.release();
    }
    ORVEL_CATCH_ALL()
}
