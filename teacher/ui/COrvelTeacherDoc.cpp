/*
 * Keeps the id of the open classroom and the computers discovered so far, and passes work on
 * classrooms and students to the classroom manager, which is fetched anew for an operation instead
 * of being stored. A request to open a classroom goes through TryToUpdateClassroom, which finds
 * the saved id and weighs the class state, and then SetClassroomId, which re-marks the computers
 * and rebuilds the title. The membership flags on the computers are a cache of the manager's
 * answers, so they are refreshed before the views are told of a change. The value given to
 * ORVEL_CATCH_ALL is what a method returns when something throws.
 */
#include "teacher/ui/COrvelTeacherDoc.h"

#include <algorithm>
#include <cwctype>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "teacher/bridge/ClassroomIds.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/UiText.h"
#include "command/repository/IOrvelEntityInfo.h"

namespace {

using orvel::log::Error;
using orvel::log::Warning;

void LogError(const char* text)
{
    orvel::log::Write(Error, text);
}

// Moves two indexes towards each other past the white space: for "  ab " first stops at 2 and last
// at 4, which gives "ab". Text of nothing but white space ends with both indexes at its size and
// yields an empty string.
std::wstring Trimmed(const std::wstring& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && std::iswspace(wint_t(text[first])))
        ++first;
    while (last > first && std::iswspace(wint_t(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

}  // namespace

COrvelTeacherDoc::COrvelTeacherDoc() = default;

COrvelTeacherDoc::~COrvelTeacherDoc() = default;

// Selects the default classroom, or leaves a message id for the frame to show. Having no classroom
// to open is still a success, so the window comes up and can explain the state; failure is left
// for the base class refusing or an exception.
bool COrvelTeacherDoc::OnNewDocument()
{
    try {
        // Both message fields are reset first, so a message from an earlier call cannot outlive a
        // start that finds its classroom.
        m_nStartupMessageId = 0;
        m_strStartupMessageInsert.clear();
        if (!Document::OnNewDocument())
            return false;
        const bool anyClassroom = IsAnyClassroomDefined();
        std::wstring defaultId;
        if (anyClassroom && GetDefaultClassroomId(defaultId)) {
            SetClassroomId(defaultId);
            return true;
        }
        // A default that is stored but did not load is named by its file,
        // which stays as it is for the teacher (or a backup) to mend.
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        std::wstring file;
        // Asked before the two general messages and whatever anyClassroom says: if the one stored
        // classroom is the unreadable one, the teacher gets message 42120 with the file and not
        // 153, which says that none is defined.
        if (manager && manager->GetUnreadableDefaultClassroomFile(file)) {
            m_nStartupMessageId = kUnreadableDefaultClassroomMessage;
            m_strStartupMessageInsert = file;
        } else {
            m_nStartupMessageId = anyClassroom ? kNoDefaultClassroomMessage : kNoClassroomDefinedMessage;
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Tries the classroom named by the last part of the path, then the default one. For "a/b/room1"
// the candidate is "room1"; a path that ends in a separator gives an empty candidate, which
// TryToUpdateClassroom rejects, so the default is tried.
bool COrvelTeacherDoc::OnOpenDocument(const std::wstring& path)
{
    try {
        m_nStartupMessageId = 0;
        if (path.empty()) {
            LogError("COrvelTeacherDoc::OnOpenDocument - null input parameter");
            return false;
        }
        // The id is what follows the last separator, whole: "<id>.xml" is no id.
        const auto separator = path.find_last_of(L"\\/");
        const std::wstring candidate = separator == std::wstring::npos ? path : path.substr(separator + 1);
        if (TryToUpdateClassroom(candidate))
            return true;
        std::wstring defaultId;
        if (GetDefaultClassroomId(defaultId))
            return TryToUpdateClassroom(defaultId);
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// Adds the announcements to TryToUpdateClassroom: frame title, modified flag and views. They also
// go out when the classroom asked for is open already, because that counts as success, so opening
// it again refreshes the views.
bool COrvelTeacherDoc::OpenClassroom(const std::wstring& classroomId)
{
    try {
        if (!TryToUpdateClassroom(classroomId))
            return false;
        if (auto* frame = GetFrame())
            frame->OnUpdateFrameTitle(true);
        SetModifiedFlag(false);
        UpdateAllViews(nullptr, eClassroomOpened);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Decides whether the document may move to another classroom. True means that the wanted classroom
// is now the current one, even if nothing had to change; on false the earlier id stays in place.
// The views are not told here, which is OpenClassroom's part.
bool COrvelTeacherDoc::TryToUpdateClassroom(const std::wstring& classroomId)
{
    try {
        const std::wstring asked = Trimmed(classroomId);
        if (asked.empty()) {
            LogError("COrvelTeacherDoc::TryToUpdateClassroom - empty classroom id");
            return false;
        }
        // The classroom opens under its own id, however it was asked for, or
        // its students and name would not be found.
        const std::wstring id = SavedClassroomId(asked);
        if (id.empty())
            return false;
        // With no classroom open there is nothing to replace, so the class state is not looked at
        // and no question is asked.
        if (m_strClassroomId.empty()) {
            SetClassroomId(id);
            return true;
        }
        // Compared before the state is examined, so asking for the open classroom succeeds without
        // a question even while its class is starting or stopping.
        if (SameClassroomId(id, m_strClassroomId))
            return true;
        switch (m_nClassroomState) {
        case eStarted: {
            const auto manager = orvel::teacher::GetTeacherClassroomManager();
            if (!manager) {
                LogError("COrvelTeacherDoc::TryToUpdateClassroom - invalid spClassroomManager");
                return false;
            }
            std::wstring openName, newName;
            // The question names both classrooms, so if either name cannot be had the switch is
            // refused without asking.
            if (!manager->GetClassroomName(m_strClassroomId, openName) || !manager->GetClassroomName(id, newName))
                return false;
            orvel::ui::MessageBoxRequest question;
            question.owner = orvel::ui::WindowIdOf(orvel::ui::GetMainWindow());
            question.text = orvel::teacher::FormatInserts(orvel::ui::LoadResString(kSwitchStartedClassroomQuestion),
                                                          {openName, newName});
            question.flags = orvel::ui::kMbYesNo | orvel::ui::kMbIconQuestion;
            if (orvel::ui::ShowMessageBox(question) == orvel::ui::kIdNo)
                return false;
            SetClassroomId(id);
            return true;
        }
        case eStopped:
            SetClassroomId(id);
            return true;
        // A class in transition is tied to the current id, so the switch is refused without a
        // message; the caller can try again once the state has settled.
        case eStarting:
        case eStopping:
            return false;
        default:
            orvel::log::Write(Warning, "COrvelTeacherDoc::TryToUpdateClassroom unknow state: " +
                                           std::to_string(m_nClassroomState));
            return false;
        }
    }
    ORVEL_CATCH_ALL(false)
}

// Has the manager update the open classroom, then brings the document and the views into line with
// it. If the update fails, neither the flags nor the views are touched.
bool COrvelTeacherDoc::SaveClassroom()
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::SaveClassroom - failed to retrieve classroom manager");
            return false;
        }
        if (!manager->UpdateClassroom(m_strClassroomId))
            return false;
        // Must come before the hint: a view that answers it with GetComputersNotInClassroom reads
        // these flags, and would otherwise list computers by their membership before the save.
        RefreshComputersState();
        UpdateAllViews(nullptr, eClassroomSaved);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Takes in one report from the discovery, with the IP address as the key. If an address was first
// reported as PC1 and later as PC2, the PC1 entry stays. The map shares the caller's object and
// does not copy it, so the membership flag set here shows in the caller's object too.
void COrvelTeacherDoc::AddComputer(const std::shared_ptr<CComputerInfo>& computer)
{
    try {
        if (!computer) {
            LogError("COrvelTeacherDoc::AddComputer - invalid parameter");
            return;
        }
        // The first report of an address wins, whatever later ones call it.
        if (m_mapComputers.count(computer->m_dwIPAddress))
            return;
        // With no classroom open nothing tells a member, and a report is not
        // kept: the network may report any number of computers, each again
        // and again, and none is a fault to write down.
        if (m_strClassroomId.empty())
            return;
        bool added = false;
        // When membership cannot be determined the computer is not stored, so the next report of
        // the same address gets another try.
        if (!IsStudentAdded(computer->m_strName, added))
            return;
        computer->m_bInClassroom = added ? 1 : 0;
        // Stored before the views are told, so that a view reading the list during the hint
        // already finds the computer.
        m_mapComputers.emplace(computer->m_dwIPAddress, computer);
        if (!added) {
            // The hint lives on the stack and is passed by address, so a view may use it during
            // the call but must not keep the pointer. A computer that is already a student causes
            // no hint.
            CUpdateHintComputerInfo hint(computer->m_strName, computer->m_dwIPAddress);
            UpdateAllViews(nullptr, eComputerDiscovered, &hint);
        }
    }
    ORVEL_CATCH_ALL()
}

// Appends to the caller's list without clearing it, in ascending order of address because the map
// is sorted by it. The entries are the document's own objects, so a later refresh changes their
// flags in the caller's list as well.
void COrvelTeacherDoc::GetComputersNotInClassroom(std::list<std::shared_ptr<CComputerInfo>>& computers) const
{
    for (const auto& [address, computer] : m_mapComputers) {
        if (!computer->m_bInClassroom)
            computers.push_back(computer);
    }
}

// Asks the manager again about each known computer, by machine name and not by address. Needed
// after anything that can change membership: another classroom, a save or a dismissal.
void COrvelTeacherDoc::RefreshComputersState()
{
    try {
        for (auto& [address, computer] : m_mapComputers) {
            bool added = false;
            // If the question fails, the flag keeps its last known value and the loop goes on with
            // the next computer.
            if (IsStudentAdded(computer->m_strName, added))
                computer->m_bInClassroom = added ? 1 : 0;
            else
                LogError("COrvelTeacherDoc::RefreshComputersState - could not retrieve IsInClassroom flag");
        }
    }
    ORVEL_CATCH_ALL()
}

// The return value says whether the question could be asked, and `added` holds the answer, so a
// caller must check the first before using the second. The early failures leave `added` as it was.
// The student id that the manager supplies is dropped.
bool COrvelTeacherDoc::IsStudentAdded(const std::wstring& machineName, bool& added)
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::IsStudentAdded - failed to retrieve classroom manager");
            return false;
        }
        if (m_strClassroomId.empty()) {
            LogError("COrvelTeacherDoc::IsStudentAdded - empty classroom id");
            return false;
        }
        std::wstring studentId;
        added = manager->IsStudentAdded(m_strClassroomId, machineName, studentId);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Passes the student on for the open classroom and hands back the manager's result. The discovered
// computers keep their flags and the views hear nothing until SaveClassroom does both.
bool COrvelTeacherDoc::AddStudent(const std::wstring& machineName, std::uint32_t address, std::wstring& studentId)
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::AddStudent - failed to retrieve classroom manager");
            return false;
        }
        return manager->AddStudent(m_strClassroomId, machineName, address, studentId);
    }
    ORVEL_CATCH_ALL(false)
}

// Builds plain StudentInfo records from the manager's users and appends them to the caller's list.
// Having no classroom open gives false without a log entry, as that is an ordinary state.
bool COrvelTeacherDoc::GetPersistentStudents(std::list<std::shared_ptr<StudentInfo>>& students)
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::GetPersistentStudents - failed to retrieve classroom manager");
            return false;
        }
        if (m_strClassroomId.empty())
            return false;
        std::list<std::shared_ptr<IOrvelEntityUser>> users;
        if (!manager->GetStudents(m_strClassroomId, users)) {
            LogError("COrvelTeacherDoc::GetPersistentStudents - failed to retrieve selected students");
            return false;
        }
        for (const auto& user : users) {
            if (!user || !user->IsPersistent())
                continue;
            // Machine name and address come from a second interface of the same object; a user
            // that does not offer it is left out, and the rest are still returned.
            const auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
            if (!info)
                continue;
            auto student = std::make_shared<StudentInfo>();
            student->m_strStudentId = StringToCString(user->GetId());
            student->m_strMachineName = info->GetMachineName();
            student->m_strNickname = user->GetNickname();
            student->m_dwIPAddress = info->GetIPAddress();
            student->m_bPersistent = 1;
            students.push_back(std::move(student));
        }
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// Hands the selection to the manager, whose result is not looked at, then notifies the main window
// if there is one. The return value therefore tells a caller nothing about the outcome.
bool COrvelTeacherDoc::SelectStudent(const std::wstring& studentId, bool selected)
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::SelectStudent - failed to retrieve classroom manager");
            return false;
        }
        manager->SelectStudent(m_strClassroomId, studentId, selected);
        // The main window refreshes its status text at once.
        if (const auto mainWindow = orvel::ui::WindowIdOf(orvel::ui::GetMainWindow()))
            orvel::ui::Send(mainWindow, orvel::teacher::kWmStudentSelection, 0, 0);
        return false;
    }
    ORVEL_CATCH_ALL(false)
}

// Dismisses the selected students as a group. An empty selection takes the same path and ends in a
// hint with no ids.
bool COrvelTeacherDoc::DismissStudents()
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::DismissStudents - failed to retrieve classroom manager");
            return false;
        }
        std::list<std::shared_ptr<IOrvelEntityUser>> selected;
        // The selection is read before the dismissal because the hint needs the ids afterwards;
        // the shared pointers in this list keep the user objects alive until then.
        if (!manager->GetSelectStudents(m_strClassroomId, selected)) {
            LogError("COrvelTeacherDoc::DismissStudents - failed to retrieve selected students");
            return false;
        }
        if (!manager->DismissStudents(m_strClassroomId, selected)) {
            LogError("COrvelTeacherDoc::DismissStudents - failed to dismiss students");
            return false;
        }
        RefreshComputersState();
        CUpdateHintSelectedStudents hint;
        for (const auto& user : selected) {
            if (user)
                hint.m_listStudentIds.push_back(StringToCString(user->GetId()));
        }
        UpdateAllViews(nullptr, eStudentsDismissed, &hint);
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

// False means either that nothing is selected or that it could not be found out; the failures are
// logged, while having no classroom open is not.
bool COrvelTeacherDoc::HasSelection()
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::HasSelection - failed to retrieve classroom manager");
            return false;
        }
        if (m_strClassroomId.empty())
            return false;
        std::list<std::shared_ptr<IOrvelEntityUser>> selected;
        if (!manager->GetSelectStudents(m_strClassroomId, selected)) {
            LogError("COrvelTeacherDoc::HasSelection - failed to retrieve selected students");
            return false;
        }
        return !selected.empty();
    }
    ORVEL_CATCH_ALL(false)
}

// Writes `classroomId` on success alone, so the caller's value survives a failure. An empty id
// from the manager counts as having no default.
bool COrvelTeacherDoc::GetDefaultClassroomId(std::wstring& classroomId)
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::GetDefaultClassroomId - failed to retrieve classroom manager");
            return false;
        }
        // The manager gives the classroom's own id, however it was stored.
        std::wstring id;
        if (!manager->GetDefaultClassroomId(id) || id.empty())
            return false;
        classroomId = id;
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherDoc::IsClassroomOpen()
{
    if (m_strClassroomId.empty())
        return false;
    // Without a manager nothing can be asked; whoever acts on the classroom
    // says what is missing.
    if (!orvel::teacher::GetTeacherClassroomManager())
        return true;
    // Looked up again at each call and not remembered, so a classroom the manager no longer finds
    // stops counting as open although its id is still held here.
    return IsValidClassroom(m_strClassroomId);
}

// False also covers a missing manager or a list that could not be had, so it does not prove that
// there are no classrooms.
bool COrvelTeacherDoc::IsAnyClassroomDefined()
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::IsAnyClassroomDefined - failed to retrieve classroom manager");
            return false;
        }
        std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
        if (!manager->GetClassrooms(classrooms)) {
            LogError("COrvelTeacherDoc::IsAnyClassroomDefined - could not get classrooms list");
            return false;
        }
        return !classrooms.empty();
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelTeacherDoc::IsValidClassroom(const std::wstring& classroomId)
{
    return !SavedClassroomId(classroomId).empty();
}

// An empty result stands for both "not saved" and "could not be asked"; the second is also logged.
// Callers need one test for emptiness to cover both.
std::wstring COrvelTeacherDoc::SavedClassroomId(const std::wstring& classroomId)
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::SavedClassroomId - invalid spClassroomManager");
            return {};
        }
        std::wstring savedId;
        if (!manager->FindSavedClassroomId(classroomId, savedId)) {
            LogError("COrvelTeacherDoc::SavedClassroomId - could not get classrooms list");
            return {};
        }
        return savedId;
    }
    ORVEL_CATCH_ALL({})
}

// Stores the id unchecked, so callers pass one that the manager has already resolved. The id has
// to be set first, because both the refresh and the title read it.
void COrvelTeacherDoc::SetClassroomId(const std::wstring& classroomId)
{
    m_strClassroomId = classroomId;
    RefreshComputersState();
    UpdateTitle();
}

// Builds the product name and edition followed by the classroom, so "Room 5" adds " - Room 5". If
// the name is missing or empty the title is the product part alone. No space is put between the
// two branded strings, so any must come from the strings themselves.
void COrvelTeacherDoc::UpdateTitle()
{
    try {
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("COrvelTeacherDoc::UpdateTitle - invalid spClassroomManager");
            return;
        }
        if (m_strClassroomId.empty()) {
            LogError("COrvelTeacherDoc::UpdateTitle - empty classroom id");
            return;
        }
        std::wstring title = orvel::teacher::LoadBrandedString(kTitleProductName) +
                             orvel::teacher::LoadBrandedString(kTitleProductEdition);
        std::wstring name;
        if (manager->GetClassroomName(m_strClassroomId, name) && !name.empty())
            title += L" - " + name;
        SetTitle(title);
    }
    ORVEL_CATCH_ALL()
}
