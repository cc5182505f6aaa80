// The main window's ribbon commands and zoom slider over the real classroom
// manager (classrooms and both registry hives in temporary folders), whose
// classroom features are played by the test: which controls each class state
// and student count enables and checks, what each command asks of the manager
// with its usage hit, the lines written without a manager, and the computers
// pane's key against the real discovery worker.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "platform/ui/StatusBar.h"
#include "platform/ui/TopLevelWindows.h"
#include "system/settings/TeacherRegSettings.h"
#include "teacher/ui/CAboutDlg.h"
#include "teacher/ui/CComputersFormView.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "teacher/ui/TeacherRibbonIds.h"
#include "teacher/ui/UiText.h"
#include "tests/teacherui/TeacherUiTestSupport.h"

namespace orvel::test {
namespace {

using namespace orvel::teacher::ribbon;

// The real manager for classrooms and codes; the features, the class and
// the discovery are played here and every call is recorded.
class CommandsTestManager : public RecordingClassroomManager {
public:
    using RecordingClassroomManager::RecordingClassroomManager;

    // Hands out the counts a test has set and always reports success, so a result of 0 means a
    // class without students and not a failed query.
    bool GetStartedClassroomInfo(int& connectedCount, int& selectedCount) override
    {
        connectedCount = connected;
        selectedCount = selected;
        return true;
    }
    // Call returns nothing, so the comma gives the method its result after the call is recorded.
    // The other recording methods that return a value do the same.
    bool StartClassroom(const std::wstring& id) override { return Call(L"StartClassroom " + id), true; }
    // The class runs in `startedClassroom` when it is set.
    bool GetStartedClassroomCode(std::wstring& code) override
    {
        // With no class running this returns false and leaves the code untouched. Otherwise the
        // code comes from the real classroom store.
        return startedClassroom && GetClassroomCode(*startedClassroom, code);
    }
    bool StopClassroom(bool silently) override { return Call(L"StopClassroom " + Flag(silently)), true; }
    bool IsAttentionActive() override { return attention; }
    // The setters only record the request and do not change the state the getters report. A test
    // therefore chooses the state itself before each command and is not affected by the command
    // before it.
    void SetAttentionActive(bool active) override { Call(L"SetAttentionActive " + Flag(active)); }
    bool IsLockWebActive() override { return lockWeb; }
    void SetLockWebActive(bool active) override { Call(L"SetLockWebActive " + Flag(active)); }
    bool IsDemoActive() override { return demoMode.has_value(); }
    // An empty mode equals no number, so without a demo this is false for every mode.
    bool IsDemoRunningAs(int mode) override { return demoMode == mode; }
    void SetDemoActive(bool active, int mode) override
    {
        Call(L"SetDemoActive " + Flag(active) + L" " + std::to_wstring(mode));
    }
    void ActivateLiveView() override { Call(L"ActivateLiveView"); }
    // Recorded and answered with false. The stop-all command has to go on to StopAll in spite of
    // that, which its expected calls check.
    bool StopLiveView() override { return Call(L"StopLiveView"), false; }
    void StopAll() override { Call(L"StopAll"); }
    void SetThumbnailSize(int width, int height) override
    {
        Call(L"SetThumbnailSize " + std::to_wstring(width) + L"x" + std::to_wstring(height));
    }
    // Only the number of students is recorded, so a test sees how many were dismissed but not
    // which ones.
    bool DismissStudents(const std::wstring&, const std::list<std::shared_ptr<IOrvelEntityUser>>& students) override
    {
        return Call(L"DismissStudents " + std::to_wstring(students.size())), true;
    }
    void RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                        int value) override
    {
        Call(L"hit " + category + L" " + action + L" '" + label + L"' " + std::to_wstring(value));
    }
    // The worker's requests wait on the GUI thread's word, so that a test
    // sees the states between.
    bool StartDiscoveryService(const std::shared_ptr<IOrvelDiscoveryEvents>&) override { return Wait(); }
    bool StopDiscoveryService() override { return Wait(); }

    // Hands over the recorded calls and leaves the list empty. Tests call it before a step to drop
    // what the preparation caused, and after it to get the step's calls alone.
    std::vector<std::wstring> TakeCalls() { return std::exchange(calls, {}); }

    int connected = 0;
    int selected = 0;
    bool attention = false;
    bool lockWeb = false;
    // Empty means that no demo runs, 0 is the full-screen demo and 1 the windowed one.
    std::optional<int> demoMode;
    std::optional<std::wstring> startedClassroom;
    std::vector<std::wstring> calls;
    // How many of the worker's requests may finish, counted from the start of the test. It is
    // atomic because the test raises it while a request may be reading it on the worker's thread.
    std::atomic<int> released{0};

private:
    static std::wstring Flag(bool value) { return value ? L"1" : L"0"; }
    void Call(const std::wstring& text) { calls.push_back(text); }
    // Each request takes the next number, from 0, and waits until more requests than that have
    // been released. With released at 1 the first request, a start, returns, while the stop after
    // it has number 1 and waits until released is 2.
    bool Wait()
    {
        const int ticket = m_nWaits++;
        while (released.load() <= ticket)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    std::atomic<int> m_nWaits{0};
};

// Records the hints the document sends.
class HintRecorder : public ui::View {
public:
    void OnUpdate(ui::View*, long hint, ui::HintObject*) override { hints.push_back(hint); }
    std::vector<long> hints;
};

class MainFrameCommandsTest : public TeacherUiTest {
protected:
    void SetUp() override
    {
        TeacherUiTest::SetUp();
        m_commandsManager = std::make_shared<CommandsTestManager>();
        // The base class has already prepared the folder and the settings, so this manager is set
        // up on them with a classroom folder of its own and only then becomes the application's
        // manager.
        ASSERT_TRUE(m_commandsManager->Init((m_dir.Path() / "CommandClassrooms").wstring(), m_app.settings));
        m_app.manager = m_commandsManager;
    }
    void TearDown() override
    {
        // This has to come before the frame is deleted: a worker request that is still waiting
        // would otherwise have nobody left to release it.
        m_commandsManager->released = 1000;  // no worker request waits any more
        // The frame goes before the manager is stopped and the base class clears up, as it uses
        // both. The guarded pointer is null if the frame is already gone or was never made, and
        // deleting null does nothing.
        delete m_frame.data();
        m_commandsManager->Stop();
        TeacherUiTest::TearDown();
    }

    CMainFrame& MakeFrame(float dpi = 96.0f)
    {
        // The screen and its dpi are set before the frame exists, so the window is built at that
        // dpi from the start.
        ui::SetScreenSource(ui::ScriptedScreens::Single(2560, 1440, dpi));
        m_frame = new CMainFrame;
        // An EXPECT, because an ASSERT can only be used in a function that returns nothing and
        // this one returns the frame.
        EXPECT_TRUE(m_frame->LoadFrame(&m_document));
        m_frame->show();
        QCoreApplication::processEvents();
        return *m_frame;
    }
    // The class in `state` with its students as the bridge counts them.
    void SetClass(int state, int connected, int selected)
    {
        m_document.m_nClassroomState = state;
        m_commandsManager->connected = connected;
        m_commandsManager->selected = selected;
        // Setting the fields tells the frame nothing. Writing the status text makes it take in the
        // new state and counts before a test asks for its commands.
        m_frame->UpdateStatusBarText();
    }
    // Asks the frame directly, without the ribbon, and gives enabled first and checked second. The
    // state object is new each time, so nothing is left over from an earlier question.
    std::pair<bool, bool> Update(unsigned id)
    {
        ui::CommandState state;
        EXPECT_TRUE(m_frame->OnUpdateCommand(id, state)) << id;
        return {state.enabled, state.checked};
    }
    // The flag decides whether the class is open enrolment, for which no class code is offered.
    std::wstring SavedClassroom(bool openEnrollment)
    {
        const auto id = StringToCString(m_commandsManager->CreateClassroom(L"Room 7", L"", false, openEnrollment));
        EXPECT_FALSE(id.empty());
        return id;
    }

    std::shared_ptr<CommandsTestManager> m_commandsManager;
    COrvelTeacherDoc m_document;
    QPointer<CMainFrame> m_frame;
};

// Enabled and checked are independent: a feature that still runs while its button is disabled is
// kOffChecked.
constexpr std::pair<bool, bool> kOff{false, false}, kOn{true, false}, kOnChecked{true, true}, kOffChecked{false, true};

TEST_F(MainFrameCommandsTest, FeatureControlsFollowTheClassStateAndTheConnectedAndSelectedStudents)
{
    MakeFrame();
    // Attention runs, lock web does not, a windowed demo runs.
    m_commandsManager->attention = true;
    m_commandsManager->demoMode = 1;
    struct Case {
        int state, connected, selected;
        // Maps a command to its expected state, and a case lists only the commands it is about.
        // 32772 is the demo button with 32780 and 32781 as its full-screen and windowed items,
        // 32773 live view, 32775 attention, 32776 lock web, 32784 push a link and 32777 stop all.
        std::map<unsigned, std::pair<bool, bool>> expected;
    };
    // A disabled button keeps its check while the class is started, as attention does with nobody
    // connected. Outside that state attention and the demo button lose the check although the
    // features still run, but the windowed item 32781 keeps it.
    const Case cases[] = {
        {eStarted, 2, 1,
         {{32772, kOnChecked}, {32780, kOn}, {32781, kOnChecked}, {32773, kOn}, {32775, kOnChecked},
          {32776, kOn}, {32784, kOn}, {32777, kOn}}},
        // Nobody connected: demo, attention, lock web, push a link and stop all go.
        {eStarted, 0, 0,
         {{32772, kOffChecked}, {32780, kOff}, {32781, kOffChecked}, {32773, kOff}, {32775, kOffChecked},
          {32776, kOff}, {32784, kOff}, {32777, kOff}}},
        // Connected, not selected: no live view.
        {eStarted, 3, 0, {{32773, kOff}, {32784, kOn}}},
        // Between states only the demo popup's items and live view look at the students.
        {eStarting, 2, 1,
         {{32772, kOff}, {32780, kOn}, {32781, kOnChecked}, {32773, kOn}, {32775, kOff}, {32776, kOff},
          {32784, kOff}, {32777, kOff}}},
        {eStopping, 2, 0, {{32772, kOff}, {32780, kOn}, {32773, kOff}, {32775, kOff}, {32777, kOff}}},
        {eStopped, 0, 0,
         {{32772, kOff}, {32780, kOff}, {32781, kOffChecked}, {32773, kOff}, {32775, kOff}, {32776, kOff},
          {32784, kOff}, {32777, kOff}}},
    };
    for (const auto& c : cases) {
        SetClass(c.state, c.connected, c.selected);
        for (const auto& [id, expected] : c.expected)
            EXPECT_EQ(Update(id), expected) << "state " << c.state << ", " << c.connected << " connected, command " << id;
    }
    // The checks are the features' own states, read at every pass.
    SetClass(eStarted, 1, 0);
    // No status text is written after these changes, so the new checks can only come from asking
    // the manager at the moment of the update.
    m_commandsManager->attention = false;
    m_commandsManager->lockWeb = true;
    m_commandsManager->demoMode = 0;
    EXPECT_EQ(Update(32775), kOn);
    EXPECT_EQ(Update(32776), kOnChecked);
    EXPECT_EQ(Update(32780), kOnChecked);
    EXPECT_EQ(Update(32781), kOn);
    m_commandsManager->demoMode.reset();
    EXPECT_EQ(Update(32772), kOn);
    // The ribbon shows what the pass decided.
    m_frame->Router().RunIdleUpdate();
    auto* lockWeb = m_frame->GetRibbonBar()->FindControl(ID_GROUP_CONTROL, ID_CONTROL_LOCK_WEB);
    EXPECT_TRUE(lockWeb->IsCommandEnabled());
    EXPECT_TRUE(lockWeb->IsCommandChecked());
    SavePicture(*m_frame, "mainframe_commands_started");
}

TEST_F(MainFrameCommandsTest, LiveViewStaysEnabledWhileALiveViewWindowIsOpen)
{
    MakeFrame();
    SetClass(eStarted, 0, 0);  // the last student left
    EXPECT_EQ(Update(32773), kOff);
    {
        ui::Window other;
        // An Orvel window with another feature's title, open first to show that not just any of
        // the program's windows enables live view.
        ui::AddTopLevelWindow(&other, other.GetWindowId(), L"[Orvel] DISPLAY FEATURE");
        EXPECT_EQ(Update(32773), kOff);
        ui::Window liveView;
        // The title is in lower case here, so the search has to ignore letter case. Nobody is
        // connected, so this window is the only thing that can enable the command.
        ui::AddTopLevelWindow(&liveView, liveView.GetWindowId(), L"[orvel] live view feature");
        EXPECT_EQ(Update(32773), kOn);
    }
    EXPECT_EQ(Update(32773), kOff);  // closed with its window
}

TEST_F(MainFrameCommandsTest, ClassCodeIsOfferedOnlyForAStartedClassThatIsNotOpenEnrolment)
{
    MakeFrame();
    const auto coded = SavedClassroom(false);
    const auto open = SavedClassroom(true);
    struct Case {
        std::wstring classroom;
        int state;
        bool enabled;
    };
    // Being open enrolment is what disables the command, not a missing code: an id the manager
    // does not know leaves it enabled as long as the class is started.
    const Case cases[] = {
        {coded, eStarted, true}, {open, eStarted, false}, {coded, eStarting, false},
        {coded, eStopped, false}, {coded, eStopping, false},
        {L"no such classroom", eStarted, true},  // nothing says it is open enrolment
    };
    for (const auto& c : cases) {
        m_document.SetClassroomId(c.classroom);
        SetClass(c.state, 0, 0);
        EXPECT_EQ(Update(32783), std::make_pair(c.enabled, false)) << c.state;
    }
    // Without a manager: enabled while started.
    m_app.manager = nullptr;
    // With a manager this open-enrolment class has the command disabled. Without one nobody can
    // tell, and the state alone decides.
    m_document.SetClassroomId(open);
    EXPECT_EQ(Update(32783), kOn);
    m_document.m_nClassroomState = eStopped;
    EXPECT_EQ(Update(32783), kOff);
}

TEST_F(MainFrameCommandsTest, ClassCodeShowsTheCodeOfTheClassThatRunsOrAnEmptyOne)
{
    auto& frame = MakeFrame();
    const auto running = SavedClassroom(false), open = SavedClassroom(false);
    std::wstring code, openCode;
    ASSERT_TRUE(m_commandsManager->GetClassroomCode(running, code));
    ASSERT_TRUE(m_commandsManager->GetClassroomCode(open, openCode));
    ASSERT_FALSE(code.empty());
    // The two codes have to differ, or the test could not tell which classroom the dialog took its
    // code from.
    ASSERT_NE(code, openCode);
    // The window may have another classroom open than the one whose class
    // runs: the students are checked against the running class's code.
    m_commandsManager->startedClassroom = running;
    m_document.SetClassroomId(open);
    SetClass(eStarted, 0, 0);
    ASSERT_TRUE(frame.Router().Execute(ID_SHOW_CLASS_CODE));
    EXPECT_TRUE(frame.ShowClassCodeDlg().isVisible());
    EXPECT_EQ(frame.ShowClassCodeDlg().CodeStatic().text().toStdWString(), code);
    SavePicture(frame.ShowClassCodeDlg(), "classcode_from_ribbon");
    EXPECT_EQ(m_commandsManager->TakeCalls(), std::vector<std::wstring>{L"hit MainToolbar ShowClassCode '' 0"});

    // Hidden first, so that being visible below means that the command showed the dialog again.
    frame.ShowClassCodeDlg().hide();
    // No class runs any more, although the window still has a classroom open that has a code. The
    // dialog must show nothing, neither that code nor the one it showed before.
    m_commandsManager->startedClassroom.reset();
    ASSERT_TRUE(frame.Router().Execute(ID_SHOW_CLASS_CODE));
    EXPECT_TRUE(frame.ShowClassCodeDlg().isVisible());
    EXPECT_EQ(frame.ShowClassCodeDlg().CodeStatic().text(), QString());
}

TEST_F(MainFrameCommandsTest, EachCommandAsksTheManagerAndRecordsItsHit)
{
    auto& frame = MakeFrame();
    SetClass(eStarted, 2, 1);
    struct Case {
        const char* what;
        unsigned id;
        // Puts the feature in the state the command finds. This is needed in every case that
        // depends on one, since the manager records the requests without acting on them.
        std::function<void()> before;
        std::vector<std::wstring> calls;
    };
    auto& manager = *m_commandsManager;
    // The calls are compared in order, the request first and the usage hit after it. Choosing full
    // screen during a windowed demo starts the new mode without a stop in between, and stop all
    // records no hit.
    const Case cases[] = {
        {"attention on", 32775, [&] { manager.attention = false; },
         {L"SetAttentionActive 1", L"hit MainToolbar StartAttention '' 0"}},
        {"attention off", 32775, [&] { manager.attention = true; },
         {L"SetAttentionActive 0", L"hit MainToolbar StopAttention '' 0"}},
        {"lock web on", 32776, [&] { manager.lockWeb = false; },
         {L"SetLockWebActive 1", L"hit MainToolbar StartLockWeb '' 0"}},
        {"lock web off", 32776, [&] { manager.lockWeb = true; },
         {L"SetLockWebActive 0", L"hit MainToolbar StopLockWeb '' 0"}},
        {"demo button, no demo", 32772, [&] { manager.demoMode.reset(); },
         {L"SetDemoActive 1 0", L"hit MainToolbar StartDemo 'DemoFullScreen' 0"}},
        {"demo button, windowed demo", 32772, [&] { manager.demoMode = 1; },
         {L"SetDemoActive 0 1", L"hit MainToolbar StopDemo 'DemoWindowed' 0"}},
        {"demo button, full-screen demo", 32772, [&] { manager.demoMode = 0; },
         {L"SetDemoActive 0 0", L"hit MainToolbar StopDemo 'DemoFullScreen' 0"}},
        {"full screen during a windowed demo", 32780, [&] { manager.demoMode = 1; },
         {L"SetDemoActive 1 0", L"hit MainToolbar StartDemo 'DemoFullScreen' 0"}},
        {"windowed during a windowed demo", 32781, [&] { manager.demoMode = 1; },
         {L"SetDemoActive 0 1", L"hit MainToolbar StopDemo 'DemoWindowed' 0"}},
        {"windowed", 32781, [&] { manager.demoMode.reset(); },
         {L"SetDemoActive 1 1", L"hit MainToolbar StartDemo 'DemoWindowed' 0"}},
        {"live view", 32773, [] {}, {L"ActivateLiveView", L"hit MainToolbar PushLiveView '' 0"}},
        {"stop all", 32777, [] {}, {L"StopLiveView", L"StopAll"}},
        {"push a link", 32784, [] {}, {L"hit MainToolbar PushALink '' 0"}},
    };
    for (const auto& c : cases) {
        c.before();
        // Clears the list after the preparation and just before the command, so the comparison
        // sees this command's calls and no others.
        manager.TakeCalls();
        EXPECT_TRUE(frame.Router().Execute(c.id)) << c.what;
        EXPECT_EQ(manager.TakeCalls(), c.calls) << c.what;
    }
    EXPECT_TRUE(frame.PushALinkDlg().isVisible());

    // A demo mode that is neither gets no label.
    manager.demoMode.reset();
    // Mode 2 is neither full screen nor windowed. The request is still passed on as it is, and
    // only the label of the hit stays empty.
    frame.StartStopDemo(2);
    EXPECT_EQ(manager.TakeCalls(), (std::vector<std::wstring>{L"SetDemoActive 1 2", L"hit MainToolbar StartDemo '' 0"}));
}

TEST_F(MainFrameCommandsTest, DismissingTheSelectedStudentsRefreshesTheStatusText)
{
    auto& frame = MakeFrame();
    const auto classroom = SavedClassroom(false);
    std::wstring student;
    ASSERT_TRUE(m_commandsManager->AddStudent(classroom, L"PC-01", 0x0100007F, student));
    m_document.SetClassroomId(classroom);
    EXPECT_EQ(Update(32778), kOff);
    // The selection is made in the manager and the frame is not told, so the update has to look it
    // up there when asked.
    ASSERT_TRUE(m_commandsManager->SelectStudent(classroom, student, true));
    EXPECT_EQ(Update(32778), kOn);

    // The status text is written with 0 connected. The 3 set afterwards can therefore appear only
    // if the dismissal writes the text again.
    SetClass(eStarted, 0, 0);
    m_commandsManager->connected = 3;  // changed since the status text was written
    m_commandsManager->TakeCalls();
    ASSERT_TRUE(frame.Router().Execute(ID_DISMISS_STUDENTS));
    EXPECT_EQ(m_commandsManager->TakeCalls(), std::vector<std::wstring>{L"DismissStudents 1"});
    EXPECT_EQ(frame.StatusBar().GetPaneText(0),
              teacher::FormatInserts(ui::LoadResString(129), {L"3", ui::LoadResString(151)}));
}

TEST_F(MainFrameCommandsTest, TogglingDisablesTheClassControlsUntilTheNextPassAndNeedsAClassroom)
{
    auto& frame = MakeFrame();
    // Pairs of ribbon group and control. Push a link, 32784, is left out because it must stay
    // enabled, which the end of the loop checks.
    const std::vector<std::pair<unsigned, unsigned>> disabled = {{5003, 32771}, {5004, 32772}, {5004, 32773},
                                                                 {5005, 32775}, {5005, 32776}, {5006, 32777},
                                                                 {5007, 32783}};
    auto* ribbon = frame.GetRibbonBar();
    for (const auto& classroom : {std::wstring(), SavedClassroom(false)}) {
        m_document.SetClassroomId(classroom);
        SetClass(eStarting, 2, 1);  // a toggle does nothing here but disable
        m_document.m_nClassroomState = eStarted;
        // The pass runs with the class started so that all the controls become enabled. The state
        // then goes back to starting without another pass, so the ribbon still shows them enabled
        // when the toggle comes.
        frame.Router().RunIdleUpdate();
        m_document.m_nClassroomState = eStarting;
        for (const auto& [group, id] : disabled)
            ASSERT_TRUE(ribbon->FindControl(group, id)->IsCommandEnabled()) << id;
        m_commandsManager->TakeCalls();
        frame.ToggleClassroom();
        EXPECT_TRUE(m_commandsManager->TakeCalls().empty());
        // The first round has no classroom, so the toggle must leave the controls alone. The
        // second has one, and they must all be disabled at once, before any pass runs.
        for (const auto& [group, id] : disabled)
            EXPECT_EQ(ribbon->FindControl(group, id)->IsCommandEnabled(), classroom.empty()) << id;
        EXPECT_TRUE(ribbon->FindControl(5005, 32784)->IsCommandEnabled());
    }
}

TEST_F(MainFrameCommandsTest, WithoutAManagerEachCommandOnlyWritesItsLine)
{
    auto& frame = MakeFrame();
    m_document.SetClassroomId(SavedClassroom(false));
    SetClass(eStarted, 2, 1);
    m_commandsManager->TakeCalls();
    // Only the application loses its manager. The test keeps the object, so any call that still
    // reached it would be recorded and show up at the end.
    m_app.manager = nullptr;
    const std::vector<std::pair<unsigned, const char*>> cases = {
        {32772, "CMainFrame::OnPresentationDemo - invalid spClassroomManager"},
        {32780, "CMainFrame::StartStopDemo - invalid spClassroomManager"},
        {32781, "CMainFrame::StartStopDemo - invalid spClassroomManager"},
        {32773, "CMainFrame::OnPresentationView - invalid spClassroomManager"},
        {32775, "CMainFrame::OnControlAttention - invalid spClassroomManager"},
        {32776, "CMainFrame::OnControlLockWeb - invalid spClassroomManager"},
        {32784, "CMainFrame::OnControlPushALink - invalid spClassroomManager"},
        {32777, "CMainFrame::OnStopAll - invalid spClassroomManager"},
        {32783, "CMainFrame::OnShowClassCode - invalid spClassroomManager"},
        {32771, "CMainFrame::StopClassroom - invalid spClassroomManager"},
    };
    for (const auto& [id, line] : cases) {
        // The result is not checked, because what counts is the line written. The class is
        // started, so 32771 takes the stop road; the start road needs the stopped state set after
        // the loop.
        frame.Router().Execute(id);
        EXPECT_LOGGED(3, line);
    }
    m_document.m_nClassroomState = eStopped;
    frame.ToggleClassroom();
    EXPECT_LOGGED(3, "CMainFrame::StartClassroom - invalid spClassroomManager");
    frame.OnZoomSliderChanged(ui::kScrollLineDown, 0);
    EXPECT_LOGGED(3, "CMainFrame::OnZoomSliderChanged - invalid teacher classroom manager");
    // One line down from 1 would be 2, so a slider still at 1 shows that nothing was moved without
    // a manager.
    EXPECT_EQ(frame.StatusBar().GetSliderPos(2), 1);
    // The manager is still missing as well, so this also shows that absent settings are reported
    // in that case.
    m_app.settings = nullptr;
    frame.OnZoomSliderChanged(ui::kScrollLineDown, 0);
    EXPECT_LOGGED(3, "CMainFrame::OnZoomSliderChanged - invalid teacher settings object");

    EXPECT_TRUE(m_commandsManager->calls.empty());
    EXPECT_FALSE(frame.PushALinkDlg().isVisible());
    EXPECT_FALSE(frame.ShowClassCodeDlg().isVisible());
}

TEST_F(MainFrameCommandsTest, ZoomStepsWithinItsEndsAndAlwaysStoresSendsTheSizeAndHints)
{
    auto& frame = MakeFrame(144);  // the size goes to the bridge unscaled
    HintRecorder views;
    m_document.AddView(&views);
    struct Case {
        // The code is the kind of scroll and the position comes with it. The position counts only
        // for code 4, the thumb let go: {2, 4, 1, 1} moves to 1, while {2, 5, 0, 2} ignores the 0
        // and stays at 2.
        int from, code, position, to;
        const wchar_t* size;
    };
    const Case cases[] = {
        {1, 0, 0, 0, L"170x102"}, {0, 0, 0, 0, L"170x102"}, {0, 2, 0, 0, L"170x102"},  // line and page up
        {1, 1, 0, 2, L"366x219"}, {2, 1, 0, 2, L"366x219"}, {1, 3, 0, 2, L"366x219"},  // line and page down
        {2, 4, 1, 1, L"300x180"}, {1, 4, 0, 0, L"170x102"},                              // the thumb let go
        {2, 5, 0, 2, L"366x219"}, {0, 8, 2, 0, L"170x102"},                              // tracking, end of scroll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << ", code " << c.code);
        frame.StatusBar().SetSliderPos(2, c.from);
        // Stores a value that differs from the expected one, for example 0 when 2 is expected. A
        // step that ends where it began, such as a line up from 0, is then still seen to write the
        // setting.
        CTeacherRegSettings(false).SetZoomSliderPosition(unsigned(c.to + 1) % 3);
        m_commandsManager->TakeCalls();
        views.hints.clear();
        frame.OnZoomSliderChanged(c.code, c.position);
        EXPECT_EQ(frame.StatusBar().GetSliderPos(2), c.to);
        EXPECT_EQ(CTeacherRegSettings(false).GetZoomSliderPosition(), unsigned(c.to));
        EXPECT_EQ(m_commandsManager->TakeCalls(), std::vector<std::wstring>{std::wstring(L"SetThumbnailSize ") + c.size});
        // Exactly one zoom hint each time, also where the slider did not move.
        EXPECT_EQ(views.hints, std::vector<long>{eZoomChanged});
    }
    // The recorder lives on the stack, so it has to leave the document before the test ends and
    // the document outlives it.
    m_document.RemoveView(&views);
}

TEST_F(MainFrameCommandsTest, TheSliderReachesTheFrameAndAShownComputersPaneIsLaidOutAgain)
{
    auto& frame = MakeFrame();
    auto& splitter = frame.Splitter();
    splitter.ShowLeftPane();
    QCoreApplication::processEvents();
    // This only notes the width and lays nothing out. The 320 checked at the end therefore shows
    // that the zoom step had the splitter laid out again.
    splitter.SetLeftIdealWidth(320);
    auto& bar = frame.StatusBar();
    bar.SetSliderPos(2, 1);
    // A click on the slider's "+" button.
    const auto pane = bar.GetPaneRect(2);
    // Three pixels in from the pane's right edge, halfway down, lies on the button. The real click
    // covers the way from the status bar to the frame, which the direct calls in the test above
    // leave out.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(pane.right - 3, pane.top + pane.Height() / 2));
    EXPECT_EQ(bar.GetSliderPos(2), 2);
    EXPECT_EQ(CTeacherRegSettings(false).GetZoomSliderPosition(), 2u);
    EXPECT_EQ(splitter.GetLeftWidth(), 320);
}

TEST_F(MainFrameCommandsTest, ComputersPaneKeyFollowsTheDiscoveryWorkerAndIsHeldBetweenItsStates)
{
    auto& frame = MakeFrame();
    auto& splitter = frame.Splitter();
    auto& worker = *frame.DiscoveryService();
    // The pane hears of each change by a posted message: nothing else is
    // posted to any window meanwhile.
    int paneMessages = 0;
    // Counts the application's own events on their way to any object. It returns false so that
    // each event still reaches its target and the program behaves as without it.
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &paneMessages;
    // Whatever was posted while the frame was being built is delivered before the filter goes in,
    // so the count starts from a quiet state.
    QCoreApplication::processEvents();
    qApp->installEventFilter(&counter);
    // Looks about once a millisecond, up to 5000 times, and stops the test's wait instead of
    // hanging if the worker never gets there. The ASSERT leaves only this lambda, and no events
    // are delivered while it waits.
    const auto waitFor = [&](int state) {
        for (int i = 0; i < 5000 && worker.GetRunState() != state; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(worker.GetRunState(), state);
    };
    const auto press = [&] { return frame.Accelerators()->Activate(CMainFrame::kComputersPaneKey); };

    EXPECT_EQ(Update(ID_COMPUTERS_PANE), kOn);
    ASSERT_TRUE(press());
    // The pane's command has no control in the ribbon, so the attempt to disable one writes this
    // line. The pane opens all the same.
    EXPECT_LOGGED(3, "CMainFrame::EnableRibbonControl - invalid pRibbonControl");
    EXPECT_TRUE(splitter.IsLeftPaneVisible());
    EXPECT_EQ(splitter.GetPane(0), frame.ComputersView());
    QCoreApplication::processEvents();
    EXPECT_EQ(paneMessages, 1);
    // Start requested: disabled and checked, and the key does nothing.
    EXPECT_EQ(Update(ID_COMPUTERS_PANE), kOffChecked);
    EXPECT_FALSE(press());
    EXPECT_TRUE(splitter.IsLeftPaneVisible());

    // Lets the start request return and nothing more; the stop request that follows is still held,
    // so the state in between can be checked.
    m_commandsManager->released = 1;
    waitFor(eRunning);
    EXPECT_EQ(Update(ID_COMPUTERS_PANE), kOnChecked);
    ASSERT_TRUE(press());
    EXPECT_FALSE(splitter.IsLeftPaneVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(paneMessages, 2);
    // Disabled and no longer checked while the stop is under way, whereas a start under way showed
    // the check. The check follows what was asked for, and the key does nothing in either case.
    EXPECT_EQ(Update(ID_COMPUTERS_PANE), kOff);  // stop requested
    EXPECT_FALSE(press());

    m_commandsManager->released = 2;
    waitFor(eStopped);
    EXPECT_EQ(Update(ID_COMPUTERS_PANE), kOn);
    qApp->removeEventFilter(&counter);
}

TEST_F(MainFrameCommandsTest, AboutRunsModallyFromTheHelpMenu)
{
    auto& frame = MakeFrame();
    EXPECT_EQ(Update(ID_HELP_ABOUT), kOn);
    bool sawAbout = false;
    // Queued before the command because Execute does not return while the dialog is open. The
    // timer fires inside the dialog's own event loop, looks at the box and closes it, which lets
    // Execute go on.
    QTimer::singleShot(0, &frame, [&] {
        auto* box = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
        sawAbout = box && box->isVisible();
        if (box)
            box->EndDialog(ui::kIdOk);
    });
    EXPECT_TRUE(frame.Router().Execute(ID_HELP_ABOUT));
    EXPECT_TRUE(sawAbout);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainFrameCommandsTest, ChalkpaneCommandThreeTogglesAttentionOthersOutsideOneToFiveAreLogged)
{
    auto& frame = MakeFrame();
    // The commands are sent through the interface, the way a caller that knows nothing of the
    // frame would send them.
    IChalkpaneEvents& events = frame;
    // These four are known numbers, so they neither reach the manager nor write a line; only
    // numbers outside 1 to 5 are reported.
    for (const unsigned command : {1u, 2u, 4u, 5u})
        events.OnChalkpaneCommand(command);
    EXPECT_TRUE(m_commandsManager->TakeCalls().empty());
    EXPECT_FALSE(m_log.ContainsPrefix(3, "CMainFrame::OnChalkpaneCommand"));
    events.OnChalkpaneCommand(3);
    EXPECT_EQ(m_commandsManager->TakeCalls(),
              (std::vector<std::wstring>{L"SetAttentionActive 1", L"hit MainToolbar StartAttention '' 0"}));
    // The neighbours of the range on both sides and the largest 32-bit number. The last one has to
    // appear in the line as 4294967295 and not as -1, so the number must stay unsigned all the
    // way.
    for (const unsigned command : {0u, 6u, 4294967295u}) {
        events.OnChalkpaneCommand(command);
        EXPECT_LOGGED(3, "CMainFrame::OnChalkpaneCommand unknown command received " + std::to_string(command));
    }
    EXPECT_TRUE(m_commandsManager->TakeCalls().empty());
}

}  // namespace
}  // namespace orvel::test
