// The main window's ribbon commands and its zoom slider: each command runs
// through the classroom manager (a fresh copy per call) and records its usage
// hit; whether a control is enabled and checked is decided anew at every idle
// pass from the class state, the connected and selected students and the
// features' own states.
#include <algorithm>
#include <list>
#include <memory>
#include <string>

#include "platform/log/OrvelLogger.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TopLevelWindows.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CAboutDlg.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherRibbonIds.h"

using namespace orvel::teacher::ribbon;

namespace {

// The live-view windows' class: while one is open, live view stays enabled.
constexpr const wchar_t* kLiveViewWindowClass = L"[Orvel] LIVE VIEW FEATURE";
constexpr const wchar_t* kHitCategory = L"MainToolbar";

constexpr int kDemoFullScreen = 0;
constexpr int kDemoWindowed = 1;

void LogError(const std::string& text)
{
    orvel::log::Write(orvel::log::Error, text);
}

void RecordHit(ITeacherClassroomManager& manager, const wchar_t* action, const wchar_t* label = L"", int value = 0)
{
    manager.RecordHitEvent(kHitCategory, action, label, value);
}

}  // namespace

bool CMainFrame::OnRibbonCommand(unsigned id)
{
    switch (id) {
    case ID_PRESENTATION_DEMO: OnPresentationDemo(); return true;
    case ID_DEMO_FULL_SCREEN: StartStopDemo(kDemoFullScreen); return true;
    case ID_DEMO_WINDOWED: StartStopDemo(kDemoWindowed); return true;
    case ID_PRESENTATION_VIEW: OnPresentationView(); return true;
    case ID_CONTROL_ATTENTION: OnControlAttention(); return true;
    case ID_CONTROL_LOCK_WEB: OnControlLockWeb(); return true;
    case ID_CONTROL_PUSH_A_LINK: OnControlPushALink(); return true;
    case ID_STOP_ALL: OnStopAll(); return true;
    case ID_DISMISS_STUDENTS: OnDismissStudents(); return true;
    case ID_SHOW_CLASS_CODE: OnShowClassCode(); return true;
    case ID_HELP_ABOUT: OnHelpAbout(); return true;
    default: return false;
    }
}

bool CMainFrame::OnUpdateRibbonCommand(unsigned id, orvel::ui::CommandState& state)
{
    const int classState = m_pDocument ? m_pDocument->m_nClassroomState : eStopped;
    const bool started = classState == eStarted;
    const bool connected = m_bHasConnectedStudents != 0;
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    // The features that act on the connected students of a started class.
    const auto whileConnected = [&](bool checked) {
        state.enabled = started && connected;
        state.checked = checked;
    };
    switch (id) {
    case ID_PRESENTATION_DEMO:
        whileConnected(started && manager && manager->IsDemoActive());
        return true;
    case ID_DEMO_FULL_SCREEN:
    case ID_DEMO_WINDOWED:
        // The popup's items look at the students only, not at the class state.
        // Whether a demonstration runs is asked first: asking for the mode of
        // none writes a line, and this runs after every message the window
        // handles, each of a student's pictures included.
        state.enabled = connected;
        state.checked = manager && manager->IsDemoActive() &&
                        manager->IsDemoRunningAs(id == ID_DEMO_FULL_SCREEN ? kDemoFullScreen : kDemoWindowed);
        return true;
    case ID_PRESENTATION_VIEW:
        // A live-view window outlives the student it shows, and the command
        // stays enabled while one is open.
        state.enabled = m_bHasSelectedStudents != 0 || orvel::ui::FindTopLevelWindowOfClass(kLiveViewWindowClass) != 0;
        return true;
    case ID_CONTROL_ATTENTION:
        whileConnected(started && manager && manager->IsAttentionActive());
        return true;
    case ID_CONTROL_LOCK_WEB:
        whileConnected(started && manager && manager->IsLockWebActive());
        return true;
    case ID_CONTROL_PUSH_A_LINK:
    case ID_STOP_ALL:
        whileConnected(false);
        return true;
    case ID_DISMISS_STUDENTS:
        state.enabled = m_pDocument && m_pDocument->HasSelection();
        return true;
    case ID_SHOW_CLASS_CODE: {
        // An open-enrolment classroom is joined without a code.
        bool openEnrollment = false;
        if (started && manager && m_pDocument) {
            std::wstring name, description;
            bool isDefault = false;
            manager->GetClassroomInfo(m_pDocument->GetClassroomId(), name, description, openEnrollment, isDefault);
        }
        state.enabled = started && !openEnrollment;
        return true;
    }
    case ID_HELP_ABOUT:
        state.enabled = true;
        return true;
    default:
        return false;
    }
}

void CMainFrame::StartStopDemo(int mode)
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::StartStopDemo - invalid spClassroomManager");
        return;
    }
    const bool running = manager->IsDemoRunningAs(mode);
    manager->SetDemoActive(!running, mode);
    const wchar_t* label = mode == kDemoFullScreen ? L"DemoFullScreen" : mode == kDemoWindowed ? L"DemoWindowed" : L"";
    RecordHit(*manager, running ? L"StopDemo" : L"StartDemo", label);
}

void CMainFrame::OnPresentationDemo()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::OnPresentationDemo - invalid spClassroomManager");
        return;
    }
    // A running demo of either kind stops; otherwise a full-screen one starts.
    if (manager->IsDemoActive())
        StartStopDemo(manager->IsDemoRunningAs(kDemoFullScreen) ? kDemoFullScreen : kDemoWindowed);
    else
        StartStopDemo(kDemoFullScreen);
}

void CMainFrame::OnPresentationView()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::OnPresentationView - invalid spClassroomManager");
        return;
    }
    manager->ActivateLiveView();
    RecordHit(*manager, L"PushLiveView");
}

void CMainFrame::OnControlAttention()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::OnControlAttention - invalid spClassroomManager");
        return;
    }
    const bool active = manager->IsAttentionActive();
    manager->SetAttentionActive(!active);
    RecordHit(*manager, active ? L"StopAttention" : L"StartAttention");
}

void CMainFrame::OnControlLockWeb()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::OnControlLockWeb - invalid spClassroomManager");
        return;
    }
    const bool active = manager->IsLockWebActive();
    manager->SetLockWebActive(!active);
    RecordHit(*manager, active ? L"StopLockWeb" : L"StartLockWeb");
}

void CMainFrame::OnControlPushALink()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::OnControlPushALink - invalid spClassroomManager");
        return;
    }
    m_dlgPushALink.show();
    RecordHit(*manager, L"PushALink");
}

void CMainFrame::OnStopAll()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::OnStopAll - invalid spClassroomManager");
        return;
    }
    // StopAll records its own hit.
    manager->StopLiveView();
    manager->StopAll();
}

void CMainFrame::OnDismissStudents()
{
    if (m_pDocument)
        m_pDocument->DismissStudents();
    UpdateStatusBarText();
}

void CMainFrame::OnShowClassCode()
{
    const auto manager = orvel::teacher::GetTeacherClassroomManager();
    if (!manager) {
        LogError("CMainFrame::OnShowClassCode - invalid spClassroomManager");
        return;
    }
    RecordHit(*manager, L"ShowClassCode");
    // The code of the class that runs, which is the one its students are
    // checked against, even when the window has another classroom open. The
    // box opens even when the code cannot be had: it then shows none.
    std::wstring code;
    if (!manager->GetStartedClassroomCode(code))
        code.clear();
    m_dlgShowClassCode.FitClassCodeFont();
    m_dlgShowClassCode.SetCodeText(code);
    m_dlgShowClassCode.show();
}

void CMainFrame::OnHelpAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}

void CMainFrame::OnZoomSliderChanged(int code, int position)
{
    try {
        if (!orvel::teacher::GetTeacherSettings()) {
            LogError("CMainFrame::OnZoomSliderChanged - invalid teacher settings object");
            return;
        }
        const auto manager = orvel::teacher::GetTeacherClassroomManager();
        if (!manager) {
            LogError("CMainFrame::OnZoomSliderChanged - invalid teacher classroom manager");
            return;
        }
        const int pane = m_wndStatusBar.CommandToIndex(ID_ZOOM_SLIDER);
        const int current = m_wndStatusBar.GetSliderPos(pane);
        int next = current;
        switch (code) {
        case orvel::ui::kScrollLineUp:
        case orvel::ui::kScrollPageUp: next = std::max(current - 1, 0); break;
        case orvel::ui::kScrollLineDown:
        case orvel::ui::kScrollPageDown: next = std::min(current + 1, 2); break;
        case orvel::ui::kScrollThumbPosition: next = position; break;
        default: break;  // tracking and the end of a scroll keep the position
        }
        m_wndStatusBar.SetSliderPos(pane, next);
        // What the slider holds, kept inside its range, is what is stored.
        CTeacherRegSettings(false).SetZoomSliderPosition(unsigned(m_wndStatusBar.GetSliderPos(pane)));
        // The bridge asks the students for thumbnails of the size at 96 DPI.
        const auto size = CTeacherSettings::GetThumbnailTileSize();
        manager->SetThumbnailSize(size.cx, size.cy);
        if (m_pDocument)
            m_pDocument->UpdateAllViews(nullptr, eZoomChanged);
        if (m_wndSplitter.IsLeftPaneVisible())
            m_wndSplitter.RecalcLayout();
    }
    ORVEL_CATCH_ALL()
}

void CMainFrame::OnChalkpaneCommand(unsigned command)
{
    try {
        if (command < 1 || command > 5) {
            LogError("CMainFrame::OnChalkpaneCommand unknown command received " + std::to_string(command));
            return;
        }
        if (command == 3)
            OnControlAttention();
    }
    ORVEL_CATCH_ALL()
}
