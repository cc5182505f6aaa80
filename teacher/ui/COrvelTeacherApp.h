// The application object of the teacher program. It owns, for the life of
// the process, the teacher settings and the classroom manager (the session
// bridge); InitInstance brings both up, makes the main window with the
// classroom document, opens the classroom named by the one argument (else the
// default classroom) and starts it; ExitInstance stops the class and the
// manager. Exactly one exists per process (the tests make theirs in the test
// process). GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QtCore/QPointer>

#include "platform/ui/BroadcastForwarder.h"
#include "platform/ui/Document.h"
#include "teacher/bridge/ILiveViewDisplay.h"
#include "teacher/bridge/TeacherManagerBinding.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/COrvelTeacherDoc.h"
#include "teacher/ui/TeacherApp.h"
#include "uikit/mfcext/COrvelWinApp.h"


class CTeacherSettings;

class COrvelTeacherApp : public COrvelWinApp, public ITeacherApp {
public:
    // The single-instance name and the window class a second start looks for.
    static constexpr const wchar_t* kSingleInstanceName = L"{609B35DA-24DA-4024-A35F-D54CCC4DDF2E}";
    static constexpr const wchar_t* kMainWindowClass = L"[Orvel] TEACHER MAIN WINDOW";
    // The session broker's close request, broadcast to the user's programs.
    static constexpr const char* kCloseMessageName = "E8BA5909-7521-41F8-9865-FFC45D347DBE";
    // The help page.
    static constexpr const wchar_t* kHelpUrl = L"https://www.korvan.com/orvel/teacher/help";
    static constexpr unsigned IDS_MANAGER_INIT_FAILED = 137;
    static constexpr const char* kClassroomsSubfolder = "Classrooms/";

    COrvelTeacherApp();
    ~COrvelTeacherApp() override;

    // The program's arguments after its name (the classroom to open).
    void SetArguments(std::vector<std::wstring> arguments) { m_arguments = std::move(arguments); }
    // How the manager reaches the command library and makes live views; by
    // default the library's export and the display features' live view.
    void SetTeacherManagerFactory(TeacherManagerFactory factory) { m_fnTeacherManagerFactory = std::move(factory); }
    void SetLiveViewDisplayFactory(LiveViewDisplayFactory factory) { m_fnLiveViewFactory = std::move(factory); }

    // What a start that failed ends the program with.
    static constexpr int kStartFailed = 1;

    bool InitInstance() override;
    int ExitInstance() override;
    // The program's life: InitInstance, the message loop while it started,
    // then ExitInstance. Its exit code: the loop's (else ExitInstance's),
    // 0 when the start only raised the instance that runs already, and
    // kStartFailed when the start failed. Throughout, the signals that
    // orvel::ui::QuitSignals holds end it as closing the main window does.
    // Once one has been acted on they are held no more: the next one does
    // what it would without the hold (by default the process dies of it at
    // once), so that an end that hangs can still be ended.
    int Run();
    // The last InitInstance ended because another instance runs (and was raised).
    bool RaisedPreviousInstance() const { return m_bRaisedPreviousInstance; }
    std::shared_ptr<COrvelBaseSettings> GetApplicationSettings() const override;

    // ITeacherApp
    std::shared_ptr<ITeacherClassroomManager> GetTeacherClassroomManager() const override;
    std::wstring GetOpenClassroomId() const override;

    // Opens the help page, then records the hit (keyboard or ribbon).
    void DisplayHelp(bool fromKeyboard) override;
    // The folder the saved classrooms live in; empty without a roaming folder.
    static std::string GetClassroomsFolder(const std::wstring& appDataSubfolder);

    // The main window while it exists.
    CMainFrame* GetMainFrame() const { return m_pMainFrame.data(); }
    COrvelTeacherDoc* GetDocument() const { return m_spDocument.get(); }
    // The broker's close request as the main window receives it.
    unsigned GetCloseMessage() const { return m_closeForwarder.GetMessage(); }

protected:
    bool InitSettings() override;
    // The classroom document the main window shows.
    virtual std::unique_ptr<COrvelTeacherDoc> CreateDocument();
    // The session bridge, not yet initialised: by default over the command
    // library (or the stand-in given) with the display features' live view.
    virtual std::shared_ptr<ITeacherClassroomManager> CreateClassroomManager();
    // The main window, not yet made; freed when its window closes.
    virtual CMainFrame* CreateMainFrame();

private:
    // SIGTERM, SIGINT or SIGHUP, on the GUI thread.
    void OnQuitSignal(int signal);

    std::shared_ptr<ITeacherClassroomManager> m_spTeacherClassroomManager;
    std::shared_ptr<CTeacherSettings> m_spTeacherSettings;

    bool m_bRaisedPreviousInstance = false;
    std::vector<std::wstring> m_arguments;
    TeacherManagerFactory m_fnTeacherManagerFactory;
    LiveViewDisplayFactory m_fnLiveViewFactory;
    std::unique_ptr<COrvelTeacherDoc> m_spDocument;
    QPointer<CMainFrame> m_pMainFrame;
    orvel::ui::BroadcastForwarder m_closeForwarder;
};

namespace orvel::teacher {

// The one line the program prints instead of starting when it has no
// graphical session to show its window in (no Qt platform chosen and no
// display); empty when it can start.
std::string MissingDisplayLine();

}  // namespace orvel::teacher
