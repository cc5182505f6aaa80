#include "teacher/ui/COrvelTeacherApp.h"

#include <cstdlib>

#include <QtWidgets/QApplication>

#include "platform/base/OrvelMachineIdentity.h"
#include "platform/log/OrvelLogger.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QuitSignals.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Services.h"
#include "teacher/bridge/LiveViewDisplayAdapter.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CMainFrame.h"

namespace {

void Log(int level, const std::string& text)
{
    orvel::log::Write(level, text);
}

}  // namespace

COrvelTeacherApp::COrvelTeacherApp() = default;

COrvelTeacherApp::~COrvelTeacherApp()
{
    m_closeForwarder.Stop();
    if (m_pMainFrame)
        delete m_pMainFrame.data();
}

bool COrvelTeacherApp::InitSettings()
{
    m_spTeacherSettings = std::make_shared<CTeacherSettings>();
    return m_spTeacherSettings != nullptr;
}

std::shared_ptr<COrvelBaseSettings> COrvelTeacherApp::GetApplicationSettings() const
{
    return m_spTeacherSettings;
}

std::shared_ptr<ITeacherClassroomManager> COrvelTeacherApp::GetTeacherClassroomManager() const
{
    return m_spTeacherClassroomManager;
}

std::wstring COrvelTeacherApp::GetOpenClassroomId() const
{
    if (!m_pMainFrame) {
        Log(orvel::log::Warning, "COrvelTeacherApp::GetOpenClassroomId - null pMainFrame");
        return {};
    }
    return m_pMainFrame->GetOpenClassroomId();
}

std::string COrvelTeacherApp::GetClassroomsFolder(const std::wstring& appDataSubfolder)
{
    const std::string roaming = orvel::platform::GetRoamingDataFolder();
    if (roaming.empty())
        return {};
    return roaming + CStringToString(appDataSubfolder) + kClassroomsSubfolder;
}

std::unique_ptr<COrvelTeacherDoc> COrvelTeacherApp::CreateDocument()
{
    return std::make_unique<COrvelTeacherDoc>();
}

std::shared_ptr<ITeacherClassroomManager> COrvelTeacherApp::CreateClassroomManager()
{
    if (!m_fnLiveViewFactory)
        m_fnLiveViewFactory = orvel::bridge::MakeLiveViewDisplayFactory();
    return m_fnTeacherManagerFactory
               ? std::make_shared<CTeacherClassroomManager>(m_fnTeacherManagerFactory, m_fnLiveViewFactory)
               : std::make_shared<CTeacherClassroomManager>(BindCommandLibrary(), m_fnLiveViewFactory);
}

CMainFrame* COrvelTeacherApp::CreateMainFrame()
{
    return new CMainFrame();
}

int COrvelTeacherApp::Run()
{
    // Made before the start, so that a signal that comes during it is acted
    // on by the first event loop that runs, a message box's included.
    orvel::ui::QuitSignalWatch signalWatch([this](int signal) { OnQuitSignal(signal); });
    int result = kStartFailed;
    if (InitInstance())
        result = QApplication::exec();
    else if (m_bRaisedPreviousInstance)
        result = 0;
    const int exitResult = ExitInstance();
    return result == 0 ? exitResult : result;
}

bool COrvelTeacherApp::InitInstance()
{
    try {
        // 1. One instance per user: a second start raises the first one's window.
        m_bRaisedPreviousInstance = false;
        if (FindPrevInstance(kSingleInstanceName, kMainWindowClass)) {
            m_bRaisedPreviousInstance = true;
            return false;
        }

        // 2. The base: branding, registry key, settings, logger, language module.
        if (!COrvelWinApp::InitInstance())
            return false;
        if (!orvel::ui::GetResourceHandle())
            return false;

        Log(orvel::log::Version, "Version " + (m_spTeacherSettings ? m_spTeacherSettings->GetAppVersion() : std::string()));

        // The classrooms' folder below the roaming folder.
        const std::string folder = GetClassroomsFolder(m_spTeacherSettings->GetAppDataSubfolder());
        if (folder.empty()) {
            Log(orvel::log::Error, "COrvelTeacherApp::InitInstance - could not get AppData Roaming folder");
            return false;
        }

        // The session bridge, with the display features' live view.
        const auto manager = CreateClassroomManager();
        m_spTeacherClassroomManager = manager;
        if (!manager || !manager->Init(StringToCString(folder), m_spTeacherSettings)) {
            Log(orvel::log::Error, "COrvelTeacherApp::InitInstance - failed to initialize the teacher manager");
            orvel::ui::ShowMessageBox(IDS_MANAGER_INIT_FAILED, orvel::ui::kMbOk);
            return false;
        }

        // The document and its frame; the one argument names the classroom.
        m_spDocument = CreateDocument();
        auto* frame = CreateMainFrame();
        m_pMainFrame = frame;
        if (!frame || !frame->LoadFrame(m_spDocument.get())) {
            delete frame;
            return false;
        }
        // The broker's close request reaches the frame on the GUI thread.
        m_closeForwarder.Start(kCloseMessageName, frame->GetWindowId());
        frame->SetCloseMessage(m_closeForwarder.GetMessage());

        // Shown before the document opens, so that the message a first start
        // shows (no classroom yet) stands over the window it speaks about.
        frame->show();
        if (!orvel::ui::StartSingleDocument(*m_spDocument, m_arguments))
            return false;
        frame->ToggleClassroom();
        return true;
    }
    ORVEL_CATCH_ALL(false)
}

int COrvelTeacherApp::ExitInstance()
{
    try {
        m_closeForwarder.Stop();
        if (m_spTeacherClassroomManager) {
            m_spTeacherClassroomManager->StopClassroom(true);
            m_spTeacherClassroomManager->Stop();
            m_spTeacherClassroomManager.reset();
        }
        m_spTeacherSettings.reset();
        return COrvelWinApp::ExitInstance();
    }
    ORVEL_CATCH_ALL(0)
}

void COrvelTeacherApp::OnQuitSignal(int signal)
{
    try {
        // The end this starts may hang (a home folder that does not answer):
        // the next signal does what it would without the hold.
        orvel::ui::QuitSignals::LetGo();
        Log(orvel::log::Info, "COrvelTeacherApp::OnQuitSignal - signal " + std::to_string(signal) +
                                  ": the program ends as when its window closes");
        // The window's close stops the message loop; ExitInstance then stops
        // the class and the manager, which write what waits to be saved.
        if (auto* frame = m_pMainFrame.data()) {
            frame->CloseOnRequest();
            return;
        }
        // Without a window the start is still under way, and the only box it
        // shows says it failed: it ends, and the start with it.
        if (auto* modal = QApplication::activeModalWidget())
            modal->close();
    }
    ORVEL_CATCH_ALL()
}

void COrvelTeacherApp::DisplayHelp(bool fromKeyboard)
{
    // The page opens whatever follows.
    orvel::ui::OpenUrl(kHelpUrl);
    const auto manager = m_spTeacherClassroomManager;
    if (!manager) {
        Log(orvel::log::Error, "COrvelTeacherApp::DisplayHelp - invalid m_spTeacherClassroomManager");
        return;
    }
    manager->RecordHitEvent(fromKeyboard ? L"KeyboardShortcut" : L"MainToolbar", L"DisplayHelp", L"", 0);
}

namespace orvel::teacher {

std::string MissingDisplayLine()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return {};
    return "OrvelTeacher needs a graphical session: start it from a terminal of your desktop "
           "(or with DISPLAY set to a running X server, for example DISPLAY=:0).";
}

}  // namespace orvel::teacher
