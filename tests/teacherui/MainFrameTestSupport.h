// The main window under test: made over the real classroom manager
// (classrooms and both registry hives in temporary folders) whose started
// classroom, class start and stop, thumbnail size and live view a test
// decides or records, with scripted screens and scripted commands.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include "platform/ui/Commands.h"
#include "platform/ui/Ribbon.h"
#include "teacher/ui/CMainFrame.h"
#include "teacher/ui/CTeacherRibbon.h"
#include "teacher/ui/COrvelTeacherDoc.h"
#include "tests/teacherui/TeacherUiTestSupport.h"

namespace orvel::test {

// The real manager, whose started classroom reports the students a test
// chooses, and which keeps the poster it was given.
class FrameTestManager : public RecordingClassroomManager {
public:
    using RecordingClassroomManager::RecordingClassroomManager;
    bool GetStartedClassroomInfo(int& connectedCount, int& selectedCount) override
    {
        ++statusQueries;
        if (throwOnStatus)
            throw std::runtime_error("status");
        if (!started)
            return false;
        connectedCount = connected;
        selectedCount = selected;
        return true;
    }
    void SetHwnd(std::shared_ptr<IMainWindowPoster> mainWindow) override
    {
        given = mainWindow;
        RecordingClassroomManager::SetHwnd(std::move(mainWindow));
    }
    bool StartClassroom(const std::wstring& classroomId) override
    {
        calls.push_back(L"start " + classroomId);
        return !refuseStart;
    }
    bool StopClassroom(bool silently) override
    {
        calls.push_back(silently ? L"stop silently" : L"stop");
        return true;
    }
    bool GetStudents(const std::wstring& classroomId, std::list<std::shared_ptr<IOrvelEntityUser>>& students) override
    {
        if (!listed)
            return RecordingClassroomManager::GetStudents(classroomId, students);
        students.resize(*listed);
        return true;
    }
    void RecordHitEvent(const std::wstring& category, const std::wstring& action, const std::wstring& label,
                        int value) override
    {
        calls.push_back(L"hit " + category + L" " + action + L" '" + label + L"' " + std::to_wstring(value));
    }
    void SetThumbnailSize(int width, int height) override
    {
        calls.push_back(L"thumbnail size " + std::to_wstring(width) + L" x " + std::to_wstring(height));
        RecordingClassroomManager::SetThumbnailSize(width, height);
    }
    bool StopLiveView() override
    {
        ++liveViewStops;
        return RecordingClassroomManager::StopLiveView();
    }
    bool started = false;
    bool throwOnStatus = false;  // the started classroom's counts end in an exception
    int statusQueries = 0;
    int liveViewStops = 0;
    int connected = 0;
    int selected = 0;
    bool refuseStart = false;
    std::optional<std::size_t> listed;  // the classroom's own students when unset
    std::vector<std::wstring> calls;
    std::shared_ptr<IMainWindowPoster> given;
};

// Decides every command it is asked about as a test says.
class ScriptedCommands : public ui::ICommandTarget {
public:
    bool OnCommand(unsigned id) override
    {
        executed.push_back(id);
        return true;
    }
    bool OnUpdateCommand(unsigned id, ui::CommandState& state) override
    {
        state.enabled = !disabled.count(id);
        state.checked = checked.count(id) != 0;
        return true;
    }
    std::set<unsigned> disabled, checked;
    std::vector<unsigned> executed;
};

class MainFrameTest : public TeacherUiTest {
protected:
    void SetUp() override
    {
        TeacherUiTest::SetUp();
        m_frameManager = std::make_shared<FrameTestManager>();
        ASSERT_TRUE(m_frameManager->Init((m_dir.Path() / "FrameClassrooms").wstring(), m_app.settings));
        m_app.manager = m_frameManager;
    }
    void TearDown() override
    {
        delete m_frame.data();
        if (m_frameManager)
            m_frameManager->Stop();
        TeacherUiTest::TearDown();
    }

    // A frame made and shown on one monitor of `width` x `height` at `dpi`,
    // with its deferred layout done.
    CMainFrame& MakeFrame(float dpi = 96.0f, int width = 1920, int height = 1080)
    {
        ui::SetScreenSource(ui::ScriptedScreens::Single(width, height, dpi));
        m_frame = new CMainFrame;
        EXPECT_TRUE(m_frame->LoadFrame(&m_document));
        m_frame->show();
        QCoreApplication::processEvents();
        return *m_frame;
    }
    // The frame's commands decided by `m_commands` from now on.
    void ScriptCommands()
    {
        m_frame->Router().SetTargets({&m_commands});
        m_frame->Router().RunIdleUpdate();
    }
    ui::RibbonControl* Control(unsigned group, unsigned id) { return m_frame->GetRibbonBar()->FindControl(group, id); }

    std::shared_ptr<FrameTestManager> m_frameManager;
    COrvelTeacherDoc m_document;
    QPointer<CMainFrame> m_frame;
    ScriptedCommands m_commands;
};

}  // namespace orvel::test
