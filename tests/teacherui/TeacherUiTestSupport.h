// The teacher application's dialogs under test: an application object that
// answers as the teacher application does, a real classroom manager over the
// command library with its classrooms in a temporary folder and both
// registry hives in temporary folders, scripted message boxes, a clipboard
// in memory and a recorded browser.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "platform/ui/Clipboard.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Services.h"
#include "platform/ui/Window.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherClassroomManager.h"
#include "teacher/bridge/TeacherSettings.h"
#include "teacher/ui/TeacherApp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"
#include "uikit/mfcext/COrvelWinApp.h"
#include "uikit/mfcext/OrvelAppMessages.h"

namespace orvel::test {

// The teacher settings with the version and build a test chooses.
class VersionedSettings : public CTeacherSettings {
public:
    // Each call reads the public field, so a value a test sets after SetUp is what the next call
    // returns.
    std::string GetAppVersion() override { return version; }
    std::uint32_t GetBuildNumber() override { return build; }
    std::string version = "10.0.5.123";
    std::uint32_t build = 123;
};

// The real manager; what is pushed to the students is recorded instead, and
// a test can have the library refuse to create, save or remove a classroom.
class RecordingClassroomManager : public CTeacherClassroomManager {
public:
    using CTeacherClassroomManager::CTeacherClassroomManager;
    // The base is not called, so no link reaches a student; the links stay in the order they were
    // pushed.
    void PushALink(const std::wstring& url) override { pushed.push_back(url); }
    std::string CreateClassroom(const std::wstring& name, const std::wstring& description, bool makeDefault,
                                bool openEnrollment) override
    {
        // The base never runs on a refusal, so nothing is created and the caller gets the empty id
        // that stands for failure.
        if (refuseCreate)
            return {};
        return CTeacherClassroomManager::CreateClassroom(name, description, makeDefault, openEnrollment);
    }
    using CTeacherClassroomManager::UpdateClassroom;
    // Overriding one overload hides the base's others of the same name; the using declaration
    // above keeps them callable. Only this five-argument form asks refuseUpdate directly.
    bool UpdateClassroom(const std::wstring& id, const std::wstring& name, const std::wstring& description,
                         bool makeDefault, bool openEnrollment) override
    {
        if (refuseUpdate)
            return false;
        return CTeacherClassroomManager::UpdateClassroom(id, name, description, makeDefault, openEnrollment);
    }
    bool RemoveClassroom(const std::wstring& id) override
    {
        // Refusal goes by the exact id, letter case included, so one classroom can resist removal
        // while the others go.
        if (refuseRemove.count(id))
            return false;
        return CTeacherClassroomManager::RemoveClassroom(id);
    }

    std::vector<std::wstring> pushed;
    bool refuseCreate = false;
    bool refuseUpdate = false;
    std::set<std::wstring> refuseRemove;
};

// Answers from plain fields that a fixture fills. Both pointers are null until then, and a test
// may swap them at any time, since each getter reads its field anew.
class TeacherTestApp : public COrvelWinApp, public ITeacherApp {
public:
    std::shared_ptr<COrvelBaseSettings> GetApplicationSettings() const override { return settings; }
    std::shared_ptr<ITeacherClassroomManager> GetTeacherClassroomManager() const override { return manager; }
    std::wstring GetOpenClassroomId() const override { return openClassroomId; }

    std::shared_ptr<CTeacherSettings> settings;
    std::shared_ptr<ITeacherClassroomManager> manager;
    std::wstring openClassroomId;
};

// Records every message sent to it as (message, wParam).
class HostWindow : public ui::Window {
public:
    // Every message is answered with 0 and none is passed on to the base; lParam is dropped, so a
    // test can't check it here.
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        sent.emplace_back(message, wParam);
        return 0;
    }
    std::vector<std::pair<unsigned, std::uintptr_t>> sent;
};

// Installs the scripted services before each test and takes them out after it. The message box and
// browser hooks capture this fixture, so they must not stay installed once it is destroyed.
class TeacherUiTest : public LoggedTest {
protected:
    void SetUp() override
    {
        ui::SetScreenSource(ui::ScriptedScreens::Single(1920, 1080, 96.0f));
        // Each box is recorded before it is answered. Answers are used up from the front, and once
        // none are left every box gets OK: with two answers queued, the third box returns kIdOk.
        ui::SetMessageBoxScript([this](const ui::MessageBoxRequest& request) {
            m_boxes.push_back(request);
            if (m_answers.empty())
                return ui::kIdOk;
            const int answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
        ui::SetClipboard(m_clipboard);
        // Returning true tells the caller that the address was opened, though it is only recorded.
        ui::SetUrlOpenerForTests([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        m_app.settings = std::make_shared<VersionedSettings>();
        m_manager = std::make_shared<RecordingClassroomManager>();
        // The settings must exist before this call, which takes them. A failure leaves SetUp here
        // with m_app.manager still null, and the test body does not run.
        ASSERT_TRUE(m_manager->Init((m_dir.Path() / "Classrooms").wstring(), m_app.settings));
        m_app.manager = m_manager;
    }
    void TearDown() override
    {
        // SetUp sets no resource handle; this undoes one that a test may have set.
        ui::SetResourceHandle(nullptr);
        ui::SetMessageBoxScript(nullptr);
        ui::SetClipboard(nullptr);
        ui::SetUrlOpenerForTests(nullptr);
        ui::SetScreenSource(nullptr);
        // TearDown also runs after a failed SetUp, when there may be no manager yet.
        if (m_manager)
            m_manager->Stop();
    }

    std::wstring NewClassroom(const std::wstring& name, bool makeDefault = false)
    {
        const auto id = StringToCString(m_manager->CreateClassroom(name, L"", makeDefault, false));
        // An ASSERT can't be used in a function that returns a value, so after a failure the test
        // goes on with an empty id.
        EXPECT_FALSE(id.empty());
        return id;
    }
    static void SendDpi(const ui::MessageTarget& window, unsigned dpi)
    {
        // The DPI goes into both the high and the low word: 144 is 0x90, so wParam becomes
        // 0x00900090. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(ui::Send(window.GetWindowId(), WM_ORVEL_DPI_CHANGED, std::uintptr_t(dpi) << 16 | dpi, 0));
    }

    // Members are destroyed in reverse order, so the hives and the folder, declared first, outlast
    // the application and the manager that use them.
    RegistryHives m_hives;
    TempDir m_dir;
    TeacherTestApp m_app;
    std::shared_ptr<RecordingClassroomManager> m_manager;
    std::vector<ui::MessageBoxRequest> m_boxes;
    std::deque<int> m_answers;
    std::shared_ptr<ui::ScriptedClipboard> m_clipboard = std::make_shared<ui::ScriptedClipboard>();
    std::vector<std::string> m_opened;
};

inline QImage Render(QWidget& widget)
{
    // One image pixel for each unit of the widget's size, without an alpha channel. Whatever the
    // widget leaves unpainted stays magenta and is easy to spot.
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Written under the build folder for people to look at.
inline void SavePicture(const QImage& picture, const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(ORVEL_SCREENSHOT_DIR) / "teacherui";
    // An existing folder is no error here. The file format follows from the .png ending, and a
    // picture that can't be written fails the test without stopping it.
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / (name + ".png")).string())));
}

inline void SavePicture(QWidget& widget, const std::string& name)
{
    SavePicture(Render(widget), name);
}

}  // namespace orvel::test
