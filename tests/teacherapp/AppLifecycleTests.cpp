// The application object in the test process on Qt's offscreen platform:
// its configuration, data and runtime folders and both registry hives in a
// temporary folder, the language module beside the program, the command
// library's stand-in (no network), scripted message boxes and a recorded
// browser. How a start ends, how help is asked for, and how the program ends.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Services.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/COrvelTeacherApp.h"
#include "teacher/ui/TeacherApp.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "tests/bridge/BridgeDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"

namespace {

using namespace orvel::test;

// A main window whose client cannot be made: its making fails after the
// document was handed to it.
class FrameWithoutClient : public CMainFrame {
protected:
    bool OnCreateClient() override { return false; }
};

// The real bridge over the stand-in library, which notes how the program
// ends it, and whether the settings were still held at each step.
class EndRecordingManager : public CTeacherClassroomManager {
public:
    EndRecordingManager(TeacherManagerFactory factory, std::vector<std::string>& steps)
        : CTeacherClassroomManager(std::move(factory)), m_steps(steps)
    {
    }
    bool StopClassroom(bool silently) override
    {
        // Noted before the base class runs, so the list keeps the order in which the calls arrive.
        Note(silently ? "stop the class silently" : "stop the class");
        return CTeacherClassroomManager::StopClassroom(silently);
    }
    bool Stop() override
    {
        Note("stop the bridge");
        return CTeacherClassroomManager::Stop();
    }

private:
    void Note(const std::string& step)
    {
        // The settings are looked up at the moment of the step, which gives entries such as "stop
        // the bridge (settings held)". With no application object the entry says they are gone.
        const auto* app = orvel::teacher::GetWinApp();
        m_steps.push_back(step + (app && app->GetApplicationSettings() ? " (settings held)" : " (settings gone)"));
    }
    // Refers to the test's own vector, which must outlive this manager.
    std::vector<std::string>& m_steps;
};

// Lets a test replace the main window or the classroom manager that start-up makes. A function
// left empty falls back to the real application's own, so a test sets just the part it wants to
// change, and does so before the start.
class TestTeacherApp : public COrvelTeacherApp {
public:
    std::function<CMainFrame*()> makeFrame;
    std::function<std::shared_ptr<ITeacherClassroomManager>()> makeManager;

protected:
    CMainFrame* CreateMainFrame() override { return makeFrame ? makeFrame() : COrvelTeacherApp::CreateMainFrame(); }
    std::shared_ptr<ITeacherClassroomManager> CreateClassroomManager() override
    {
        return makeManager ? makeManager() : COrvelTeacherApp::CreateClassroomManager();
    }
};

// Gives each test its own folders, environment and scripted user interface. A test that puts its
// application in m_app leaves the ending to TearDown; one that keeps it in a local variable ends
// it itself.
class TeacherApp : public LoggedTest {
protected:
    void SetUp() override
    {
        // Saved before SetFolder overwrites them. A variable that was not set is kept as nullopt,
        // apart from one set to an empty value, so TearDown can unset it again.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            m_savedEnvironment[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        SetFolder("HOME", "home");
        SetFolder("XDG_CONFIG_HOME", "config");
        SetFolder("XDG_DATA_HOME", "data");
        NewRuntimeFolder();
        orvel::ui::SetScreenSource(orvel::ui::ScriptedScreens::Single(1920, 1080, 96.0f));
        // Each box is recorded and answered with OK at once, so no test waits for a user.
        orvel::ui::SetMessageBoxScript([this](const orvel::ui::MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return orvel::ui::kIdOk;
        });
        orvel::ui::SetUrlOpenerForTests([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        // The language module beside the program, as the program finds it.
        orvel::ui::SetExecutablePathForTests(std::string(ORVEL_PROGRAM_DIR) + "/OrvelTeacher");
    }
    void TearDown() override
    {
        // The application ends first, while the scripts, the screen and the temporary folders it
        // may still use are in place. A test that has already reset m_app skips this, so
        // ExitInstance does not run twice.
        if (m_app) {
            End(*m_app);
            m_app.reset();
        }
        orvel::ui::SetExecutablePathForTests("");
        orvel::ui::SetUrlOpenerForTests(nullptr);
        orvel::ui::SetMessageBoxScript(nullptr);
        orvel::ui::SetScreenSource(nullptr);
        for (const auto& [name, value] : m_savedEnvironment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void SetFolder(const char* name, const std::string& sub)
    {
        std::filesystem::create_directories(m_dir.Path() / sub);
        setenv(name, (m_dir.Path() / sub).c_str(), 1);
    }
    // The single-instance lock is held for the life of the process: every
    // start of an application object here takes a runtime folder of its own.
    void NewRuntimeFolder()
    {
        // SetUp takes run0, so the first further call in a test takes run1.
        const std::string sub = "run" + std::to_string(m_runtimeFolders++);
        SetFolder("XDG_RUNTIME_DIR", sub);
        // The XDG rules want a runtime folder that only its owner can enter, while
        // create_directories leaves the mode to the umask.
        chmod((m_dir.Path() / sub).c_str(), 0700);
    }
    // An application over the stand-in library.
    std::unique_ptr<TestTeacherApp> MakeApp()
    {
        auto app = std::make_unique<TestTeacherApp>();
        // Set before the start, so that the bridge is built over m_lib and a test can look at its
        // teacher through m_lib.teacher.
        app->SetTeacherManagerFactory(m_lib.Factory());
        return app;
    }
    // The saved default classroom the next start opens.
    void SaveDefaultClassroom()
    {
        const auto settings = std::make_shared<CTeacherSettings>();
        const std::string folder = COrvelTeacherApp::GetClassroomsFolder(settings->GetAppDataSubfolder());
        ASSERT_FALSE(folder.empty());
        // A library of its own, so that making the classroom leaves no teacher or hits in m_lib,
        // where the tests look for what the application did.
        FakeLibrary library;
        auto maker = std::make_shared<CTeacherClassroomManager>(library.Factory());
        ASSERT_TRUE(maker->Init(StringToCString(folder), settings));
        ASSERT_FALSE(maker->CreateClassroom(L"Room 12", L"", true, false).empty());
        maker->Stop();
    }
    // As the program ends: the main window closes, then ExitInstance.
    static int End(TestTeacherApp& app)
    {
        if (auto* frame = app.GetMainFrame())
            frame->close();
        // No event loop runs here, so deletions that closing put off with deleteLater are carried
        // out by hand, before ExitInstance.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return app.ExitInstance();
    }
    std::vector<std::wstring> HelpHits() const
    {
        // Keeps the DisplayHelp hits in the order they were recorded, each as category, quoted
        // label and value: an empty label and value 0 from the key read "KeyboardShortcut '' 0".
        // Without a teacher the list is empty.
        std::vector<std::wstring> hits;
        if (m_lib.teacher)
            for (const auto& hit : m_lib.teacher->m_hits)
                if (hit.action == L"DisplayHelp")
                    hits.push_back(hit.category + L" '" + hit.label + L"' " + std::to_wstring(hit.value));
        return hits;
    }

    RegistryHives m_hives;
    TempDir m_dir;
    FakeLibrary m_lib;
    std::unique_ptr<TestTeacherApp> m_app;
    std::vector<orvel::ui::MessageBoxRequest> m_boxes;
    std::vector<std::string> m_opened;
    std::map<std::string, std::optional<std::string>> m_savedEnvironment;
    int m_runtimeFolders = 0;
};

TEST_F(TeacherApp, AStartThatFailsShowsWhatItMustStopsWhatWasMadeAndEndsWithTheFailureCode)
{
    // One row for each way a start can fail. The arrange function brings the failure about, and
    // the other fields say which traces it must leave.
    struct Case {
        const char* what;
        std::function<void(TestTeacherApp&)> arrange;
        const char* line;  // logged at level 3; null: none of start-up's own
        // Whether exactly one message box, with the IDS_MANAGER_INIT_FAILED text, is expected;
        // otherwise none may show.
        bool message137;
        bool managerMade;
    } cases[] = {
        {"the bridge cannot start", [this](TestTeacherApp&) { m_lib.noTeacherManager = true; },
         "COrvelTeacherApp::InitInstance - failed to initialize the teacher manager", true, false},
        {"no roaming folder",
         [](TestTeacherApp&) {
             setenv("XDG_CONFIG_HOME", "", 1);
             // HOME goes too, because the XDG default for the configuration folder lies under it.
             setenv("HOME", "", 1);
         },
         "COrvelTeacherApp::InitInstance - could not get AppData Roaming folder", false, false},
        {"the main window cannot be made",
         [](TestTeacherApp& app) { app.makeFrame = [] { return new FrameWithoutClient; }; }, nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        m_boxes.clear();
        // The first row sets this flag and the second spoils both folder variables. Each round
        // puts them back before its own arrange runs, so that one failure does not carry over into
        // the next.
        m_lib.noTeacherManager = false;
        NewRuntimeFolder();
        SetFolder("XDG_CONFIG_HOME", "config");
        SetFolder("HOME", "home");
        auto app = MakeApp();
        c.arrange(*app);

        EXPECT_EQ(app->Run(), COrvelTeacherApp::kStartFailed);
        EXPECT_FALSE(app->RaisedPreviousInstance());
        if (c.line) {
            EXPECT_LOGGED(3, c.line);
        }
        // Fatal on a wrong count, because the checks below read m_boxes[0].
        ASSERT_EQ(m_boxes.size(), c.message137 ? 1u : 0u);
        if (c.message137) {
            EXPECT_EQ(m_boxes[0].text, orvel::ui::LoadResString(COrvelTeacherApp::IDS_MANAGER_INIT_FAILED));
            EXPECT_EQ(m_boxes[0].flags, orvel::ui::kMbOk);
        }
        EXPECT_FALSE(app->GetMainFrame());
        // The document is left with no way to the window that was freed.
        if (auto* document = app->GetDocument()) {
            EXPECT_EQ(document->GetFrame(), nullptr);
        }
        // ExitInstance ran all the same: the bridge that was made is stopped and let go.
        EXPECT_FALSE(app->GetTeacherClassroomManager());
        if (c.managerMade) {
            ASSERT_TRUE(m_lib.teacher);
            EXPECT_FALSE(m_lib.teacher->m_bControllerStarted);
        }
    }
}

TEST_F(TeacherApp, TheOpenClassroomBeforeTheMainWindowExistsIsNoneAndSaysSo)
{
    // Constructed but not started, so it has no main window yet.
    TestTeacherApp app;
    m_log.Clear();
    EXPECT_EQ(orvel::teacher::GetOpenClassroomId(), L"");
    int lines = 0;
    for (const auto& [level, text] : m_log.Lines())
        lines += level == 2 && text == "COrvelTeacherApp::GetOpenClassroomId - null pMainFrame";
    EXPECT_EQ(lines, 1);
}

const std::string kHelpPage = QString::fromWCharArray(COrvelTeacherApp::kHelpUrl).toStdString();

TEST_F(TeacherApp, HelpOpensThePageAndRecordsWhetherTheKeyOrTheMenuAskedForIt)
{
    // Must come before InitInstance, which opens the saved classroom.
    SaveDefaultClassroom();
    m_app = MakeApp();
    ASSERT_TRUE(m_app->InitInstance());
    CMainFrame& frame = *m_app->GetMainFrame();
    ASSERT_FALSE(frame.IsBackstageOpen());
    ASSERT_TRUE(frame.Accelerators()->Activate(CMainFrame::kHelpKey));
    ASSERT_TRUE(frame.Router().Execute(orvel::teacher::ribbon::ID_HELP_PAGE));
    // Both routes open the same page, so just the hits can tell them apart: the key's category
    // comes first, then the toolbar's, in the order they were used above.
    EXPECT_EQ(m_opened, (std::vector<std::string>{kHelpPage, kHelpPage}));
    EXPECT_EQ(HelpHits(), (std::vector<std::wstring>{L"KeyboardShortcut '' 0", L"MainToolbar '' 0"}));
    EXPECT_LOGGED(1, "CMainFrame::OnHelpMenuItem");
}

TEST_F(TeacherApp, WithoutABridgeHelpStillOpensThePageAndSaysWhyNoHitWasRecorded)
{
    // InitInstance is not called, so the application holds no classroom manager while the frame is
    // loaded by hand.
    TestTeacherApp app;
    COrvelTeacherDoc document;
    auto* frame = new CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(&document));
    for (bool key : {true, false}) {
        SCOPED_TRACE(key ? "the help key" : "the help menu");
        // Cleared for each route, so that the page and the log line found below belong to this one
        // and not to the round before.
        m_opened.clear();
        m_log.Clear();
        if (key) {
            ASSERT_TRUE(frame->Accelerators()->Activate(CMainFrame::kHelpKey));
        } else {
            ASSERT_TRUE(frame->Router().Execute(orvel::teacher::ribbon::ID_HELP_PAGE));
        }
        EXPECT_EQ(m_opened, std::vector<std::string>{kHelpPage});
        EXPECT_LOGGED(3, "COrvelTeacherApp::DisplayHelp - invalid m_spTeacherClassroomManager");
    }
    // No application owns this frame, so the test deletes it, while the document it was loaded
    // with still exists.
    delete frame;
}

TEST_F(TeacherApp, EndingStopsTheClassSilentlyThenTheBridgeThenLetsTheSettingsGo)
{
    SaveDefaultClassroom();
    std::vector<std::string> steps;
    m_app = MakeApp();
    m_app->makeManager = [&] { return std::make_shared<EndRecordingManager>(m_lib.Factory(), steps); };
    ASSERT_TRUE(m_app->InitInstance());
    // Without a running class, the check below that the started id is empty would hold even if
    // ending stopped nothing.
    ASSERT_FALSE(m_lib.teacher->m_strStartedId.empty()) << "the default classroom's class started";

    End(*m_app);
    // The whole list is compared, so an extra stop, a stop that is not silent, another order or
    // settings released too early all fail.
    EXPECT_EQ(steps, (std::vector<std::string>{"stop the class silently (settings held)",
                                               "stop the bridge (settings held)"}));
    EXPECT_TRUE(m_lib.teacher->m_strStartedId.empty());
    EXPECT_FALSE(m_lib.teacher->m_bControllerStarted);
    EXPECT_FALSE(m_app->GetTeacherClassroomManager());
    EXPECT_FALSE(m_app->GetApplicationSettings());
    // The makeManager function refers to steps, a local of this test, so the application goes
    // before it. It also keeps TearDown from ending the application a second time.
    m_app.reset();
}

}  // namespace
