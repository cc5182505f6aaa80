// The main window's messages: what the bridge, the discovery worker, the
// live view, the classroom page and the document tell it. Each record comes
// as the owned payload of a posted message and is held by a smart pointer
// from the moment the handler takes it, so it is freed exactly once whether
// the handler finishes, finds nothing to do or ends in an exception.
#include <locale>
#include <sstream>

#include "platform/base/OrvelTickCount.h"
#include "platform/log/OrvelLogger.h"
#include "platform/log/OrvelLogText.h"
#include "platform/ui/Resources.h"
#include "teacher/bridge/BridgeMessages.h"
#include "teacher/bridge/ClassroomIds.h"
#include "teacher/bridge/RecordPosting.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "uikit/display/DisplayMessages.h"
#include "uikit/tiles/CTile.h"
#include "uikit/tiles/TilesMessages.h"

using namespace orvel::teacher::ribbon;

namespace {

// The class button's texts while the class runs.
constexpr unsigned IDS_CLASS_STOP_CAPTION = 140;
constexpr unsigned IDS_TIP_CLASS_STOP = 165;
// ...and while it is stopped: the command's own caption.
constexpr unsigned IDS_CLASS_START_CAPTION = ID_CLASS_START_STOP;

// What a tile click answers when no classroom was opened: the page then
// leaves the backstage as it is.
constexpr std::intptr_t kNotOpened = 13;

// Thumbnails without teacher settings.
constexpr int kDefaultThumbnailWidth = 300;
constexpr int kDefaultThumbnailHeight = 180;

void LogError(const char* text)
{
    orvel::log::Write(orvel::log::Error, text);
}

}  // namespace

bool CMainFrame::OnFrameMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result)
{
    switch (message) {
    case orvel::tiles::kWmTileClicked:
        result = OnClassroomTileClicked(wParam, lParam);
        return true;
    case orvel::teacher::kWmStudentSelection:
        UpdateStatusBarText();
        result = 0;
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnBridgeMessage(unsigned message, std::uintptr_t wParam,
                                 std::unique_ptr<orvel::ui::IPayload>& payload)
{
    // A payload that holds no record of the message's kind is freed by the
    // caller; the handler then sees a null record.
    switch (message) {
    case orvel::bridge::kMsgClassroomState:
        OnClassroomStateChanged(wParam);
        return true;
    case orvel::bridge::kMsgComputerFound:
        OnComputerDiscovered(TakeRecord<CComputerInfo>(payload));
        return true;
    case orvel::bridge::kMsgThumbnail: {
        // A thumbnail withdrawn as its student left is nothing to show.
        bool withdrawn = false;
        auto thumbnail = TakeRecord<ThumbnailInfo>(payload, &withdrawn);
        if (!withdrawn)
            OnThumbnailReceived(std::move(thumbnail));
        return true;
    }
    case orvel::display::kMsgLiveViewClosed:
        OnLiveViewClosed();
        return true;
    case orvel::bridge::kMsgStudentJoined:
    case orvel::bridge::kMsgStudentLeft:
    case orvel::bridge::kMsgNicknameUpdated:
        OnStudentChanged(message, TakeRecord<StudentInfo>(payload));
        return true;
    default:
        return false;
    }
}

void CMainFrame::SetRibbonControlCaption(unsigned groupId, unsigned controlId, const std::wstring& caption,
                                         const std::wstring& tooltip)
{
    if (!m_pRibbonBar) {
        LogError("CMainFrame::SetRibbonControlCaption - invalid m_pRibbonBar");
        return;
    }
    if (!m_pRibbonBar->FindGroup(groupId)) {
        LogError("CMainFrame::SetRibbonControlCaption - invalid pRibbonGroup");
        return;
    }
    if (!m_pRibbonBar->SetControlCaption(groupId, controlId, caption, tooltip))
        LogError("CMainFrame::SetRibbonControlCaption - invalid pRibbonControl");
}

std::intptr_t CMainFrame::OnClassroomTileClicked(std::uintptr_t, std::intptr_t lParam)
{
    try {
        const auto* tile = reinterpret_cast<const CTile*>(lParam);
        if (!tile) {
            LogError("CMainFrame::OnClassroomTileClicked - invalid pTile");
            return kNotOpened;
        }
        if (!m_pDocument)
            return kNotOpened;
        const std::wstring id = tile->GetID();
        if (SameClassroomId(id, m_pDocument->GetClassroomId()))
            return 0;
        if (!m_pDocument->OpenClassroom(id))
            return kNotOpened;
        // A running class is stopped silently and started again with the new
        // classroom once the bridge reports it stopped.
        if (m_pDocument->m_nClassroomState == eStarted)
            m_bRestartPending = 1;
        ToggleClassroom();
        return 0;
    }
    ORVEL_CATCH_ALL(0)
}

void CMainFrame::OnClassroomStateChanged(std::uintptr_t state)
{
    try {
        if (m_pDocument) {
            m_pDocument->m_nClassroomState = int(state);
            m_pDocument->UpdateAllViews(nullptr, eClassroomStateChanged);
        }
        if (int(state) == eStarted) {
            m_nJoinedStudents = 0;
            m_dwClassStartTick = orvel::platform::GetTickCount();
            SetRibbonControlCaption(ID_GROUP_CLASS, ID_CLASS_START_STOP, orvel::ui::LoadResString(IDS_CLASS_STOP_CAPTION),
                                    orvel::ui::LoadResString(IDS_TIP_CLASS_STOP));
            int width = kDefaultThumbnailWidth, height = kDefaultThumbnailHeight;
            if (orvel::teacher::GetTeacherSettings()) {
                const auto size = CTeacherSettings::GetThumbnailTileSize();
                width = size.cx;
                height = size.cy;
            }
            if (const auto manager = orvel::teacher::GetTeacherClassroomManager())
                manager->SetThumbnailSize(width, height);
        } else if (int(state) == eStopped) {
            if (m_bRestartPending) {
                m_bRestartPending = 0;
                StartClassroom();
            }
            SetRibbonControlCaption(ID_GROUP_CLASS, ID_CLASS_START_STOP, orvel::ui::LoadResString(IDS_CLASS_START_CAPTION),
                                    orvel::ui::LoadResString(IDS_TIP_CLASS_START));
        }
        // The open classroom's tile is protected against editing and deletion.
        m_dlgClassroomManager.Tiles().UpdateTileState(GetOpenClassroomId(), true);
    }
    ORVEL_CATCH_ALL()
}

void CMainFrame::OnComputerDiscovered(std::unique_ptr<CComputerInfo> computer)
{
    try {
        // The document keeps the computer as long as it lives.
        const std::shared_ptr<CComputerInfo> shared(std::move(computer));
        if (!shared) {
            LogError("CMainFrame::OnComputerDiscovered - invalid computer param");
            return;
        }
        if (m_pDocument)
            m_pDocument->AddComputer(shared);
    }
    ORVEL_CATCH_ALL()
}

void CMainFrame::OnThumbnailReceived(std::unique_ptr<ThumbnailInfo> thumbnail)
{
    try {
        if (!thumbnail) {
            LogError("CMainFrame::OnThumbnailReceived - invalid thumbnail param");
            return;
        }
        if (m_pDocument) {
            CUpdateHintThumbnailInfo hint(thumbnail->m_strStudentId, thumbnail->m_spImageBuffer,
                                          thumbnail->m_nComputer);
            m_pDocument->UpdateAllViews(nullptr, eThumbnailReceived, &hint);
        }
        thumbnail.reset();
    }
    ORVEL_CATCH_ALL()
}

void CMainFrame::OnLiveViewClosed()
{
    try {
        if (const auto manager = orvel::teacher::GetTeacherClassroomManager())
            manager->StopLiveView();
    }
    ORVEL_CATCH_ALL()
}

// A record that waited in its student's slot says what changed; the message
// is only that of the first change that waited.
void CMainFrame::OnStudentChanged(unsigned message, std::unique_ptr<StudentInfo> student)
{
    StudentPresence change = student ? student->m_ePresence : StudentPresence::AsPosted;
    if (change == StudentPresence::AsPosted)
        change = message == orvel::bridge::kMsgStudentJoined ? StudentPresence::Joined
                 : message == orvel::bridge::kMsgStudentLeft ? StudentPresence::Left
                                                             : StudentPresence::Renamed;
    switch (change) {
    case StudentPresence::Joined:
        // A leave it took back before the window looked ends what the tile
        // showed of the session before.
        if (student && student->m_bLeftBefore) {
            auto left = std::make_unique<StudentInfo>();
            left->m_strStudentId = student->m_strStudentId;
            left->m_bPersistent = student->m_bLeftPersistent;
            OnStudentDisconnected(std::move(left));
        }
        OnStudentJoined(std::move(student));
        break;
    case StudentPresence::Renamed: OnNicknameUpdated(std::move(student)); break;
    default:
        // A name it took just before it left is shown first: its tile may stay.
        if (student && student->m_bRenamedBeforeLeaving) {
            auto renamed = std::make_unique<StudentInfo>();
            renamed->m_strStudentId = student->m_strStudentId;
            renamed->m_strNickname = student->m_strNickname;
            OnNicknameUpdated(std::move(renamed));
        }
        OnStudentDisconnected(std::move(student));
        break;
    }
}

void CMainFrame::OnStudentJoined(std::unique_ptr<StudentInfo> student)
{
    try {
        if (!student) {
            LogError("CMainFrame::OnStudentJoined - invalid student param");
            return;
        }
        ++m_nJoinedStudents;
        // By the address of the student's session connection, or its id
        // where none is known.
        const std::uint32_t computer = student->m_dwIPAddress != 0 ? student->m_dwIPAddress
                                                                   : orvel::log::LinePeerOf(student->m_strStudentId);
        if (const auto count = m_joinLines.Admit(orvel::log::LineKey(0, computer))) {
            // The elapsed time stays right across the tick count's wrap.
            const std::uint32_t elapsed = orvel::platform::GetTickCount() - m_dwClassStartTick;
            std::ostringstream line;
            line.imbue(std::locale::classic());
            // The names are the student's own choice: escaped, they never write a line of their own.
            line << "Student " << unsigned(m_nJoinedStudents) << " ["
                 << orvel::log::Escaped(CStringToString(student->m_strMachineName)) << "] nick: '"
                 << orvel::log::Escaped(CStringToString(student->m_strNickname)) << "' joined after "
                 << float(elapsed) / 1000 << " seconds" << *count;
            orvel::log::Write(orvel::log::Info, line.str());
        }
        UpdateStatusBarText();
        if (m_pDocument) {
            CUpdateHintStudentInfo hint(*student);
            m_pDocument->UpdateAllViews(nullptr, eStudentJoined, &hint);
        }
        student.reset();
    }
    ORVEL_CATCH_ALL()
}

void CMainFrame::OnStudentDisconnected(std::unique_ptr<StudentInfo> student)
{
    try {
        if (!student) {
            LogError("CMainFrame::OnStudentDisconnected - invalid student param");
            return;
        }
        UpdateStatusBarText();
        if (m_pDocument) {
            CUpdateHintStudentInfo hint(*student);
            m_pDocument->UpdateAllViews(nullptr, eStudentLeft, &hint);
        }
        student.reset();
    }
    ORVEL_CATCH_ALL()
}

void CMainFrame::OnNicknameUpdated(std::unique_ptr<StudentInfo> student)
{
    try {
        if (!student) {
            LogError("CMainFrame::OnNicknameUpdated - invalid student param");
            return;
        }
        // The status text counts students, not names: it stays as it is.
        if (m_pDocument) {
            CUpdateHintStudentInfo hint(*student);
            m_pDocument->UpdateAllViews(nullptr, eNicknameUpdated, &hint);
        }
        student.reset();
    }
    ORVEL_CATCH_ALL()
}
