// A classroom manager bound to the stand-in library, with its main window,
// its live-view displays, a private registry and a classrooms folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/messages/IDataContainer.h"
#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "teacher/bridge/StringConversions.h"
#include "teacher/bridge/TeacherSettings.h"
#include "tests/bridge/BridgeDoubles.h"
#include "tests/bridge/FakeThumbnail.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryHives.h"
#include "tests/support/TempDir.h"

namespace orvel::test {

// Holds one manager that is already initialised when a test body starts. Tests then add classrooms
// and students through the helpers below and look at what reached m_lib, m_window and m_displays.
// A fatal failure in SetUp keeps the test body from running, so bodies may use m_manager without a
// check.
class BridgeTest : public LoggedTest {
protected:
    void SetUp() override
    {
        m_manager = MakeManager();
        ASSERT_TRUE(m_manager->Init(ClassroomFolder(), std::make_shared<CTeacherSettings>()));
        m_manager->SetHwnd(m_window);
    }

    std::shared_ptr<CTeacherClassroomManager> MakeManager()
    {
        // The factory keeps a plain pointer to this fixture, so it must not be called once the
        // fixture is gone. Each display is also kept in m_displays, which lets a test inspect it
        // whether or not the manager still holds it.
        return std::make_shared<CTeacherClassroomManager>(m_lib.Factory(), [this](unsigned int) {
            auto display = std::make_shared<RecordingLiveViewDisplay>();
            m_displays.push_back(display);
            return display;
        });
    }
    // The folder is not made here: Init creates it, along with missing parents.
    std::wstring ClassroomFolder() const { return (m_dir.Path() / "Classrooms").wstring(); }
    // The display made last.
    RecordingLiveViewDisplay& Display() { return *m_displays.back(); }

    std::wstring NewClassroom(const std::wstring& name = L"Class 5B", bool makeDefault = false)
    {
        return StringToCString(m_manager->CreateClassroom(name, L"", makeDefault, true));
    }
    // Asks the library directly, past the manager. The result of the lookup is dropped and Join
    // dereferences what comes back, so pass the id of an existing classroom.
    std::shared_ptr<IOrvelEntityClassroom> Classroom(const std::wstring& id)
    {
        std::shared_ptr<IOrvelEntityClassroom> classroom;
        m_lib.classrooms->GetClassroom(CStringToString(id), classroom);
        return classroom;
    }
    std::wstring StartedClass()
    {
        const std::wstring id = NewClassroom();
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(m_manager->StartClassroom(id));
        return id;
    }
    // A student computer that connects to the class and is announced by the library.
    std::shared_ptr<IOrvelEntityUser> Join(const std::wstring& classroomId, const std::wstring& machine,
                                           std::uint16_t mcsId, bool selected = false, bool persistent = false)
    {
        std::shared_ptr<IOrvelEntityUser> user;
        EXPECT_TRUE(m_lib.classrooms->CreateUser(user));
        // The same object seen through its other interface: the machine's data is set here, the
        // person's state through user.
        auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMachineName(machine);
        info->SetMCSId(mcsId);
        info->SetIPAddress(0x0100007F);
        user->SetUserName(L"user-" + machine);
        user->SetConnected(true);
        user->SetSelected(selected);
        user->SetPersistent(persistent);
        // The user is filled in and added to the classroom before it is announced, so the
        // manager's handler finds a complete member. Announcing first would show it a student the
        // classroom does not hold yet.
        EXPECT_TRUE(Classroom(classroomId)->AddUser(user));
        m_manager->OnStudentJoin(user);
        return user;
    }

    RegistryHives m_hives;
    TempDir m_dir;
    FakeLibrary m_lib;
    std::shared_ptr<RecordingWindow> m_window = std::make_shared<RecordingWindow>();
    std::vector<std::shared_ptr<RecordingLiveViewDisplay>> m_displays;
    // Declared last and so released first, while the window, displays, library, folder and
    // registry it was given still exist. Keep it at the end.
    std::shared_ptr<CTeacherClassroomManager> m_manager;
};

inline std::shared_ptr<COrvelMemoryBuffer> BufferOf(const std::string& bytes)
{
    auto buffer = std::make_shared<COrvelMemoryBuffer>();
    if (!bytes.empty())
        buffer->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

// Shares its buffer instead of copying it. A null buffer gives size 0 and makes GetData fail; an
// empty buffer also gives size 0, but GetData succeeds.
class FakeDataContainer : public IDataContainer {
public:
    FakeDataContainer(std::uint32_t type, std::shared_ptr<COrvelMemoryBuffer> data, std::string userId)
        : m_type(type), m_data(std::move(data)), m_userId(std::move(userId))
    {
    }
    std::uint32_t GetType() const override { return m_type; }
    std::uint32_t GetDataSize() const override { return m_data ? m_data->GetSize() : 0; }
    bool GetData(std::shared_ptr<COrvelMemoryBuffer>& data) const override
    {
        if (!m_data)
            return false;
        data = m_data;
        return true;
    }
    std::string GetUserId() const override { return m_userId; }

private:
    std::uint32_t m_type;
    std::shared_ptr<COrvelMemoryBuffer> m_data;
    std::string m_userId;
};

// A frame whose chunks are given as (width, height, bytes).
class FakeLiveViewFrame : public IScreenLiveViewFrame {
public:
    struct Chunk {
        std::uint16_t width, height;
        std::string bytes;
    };
    FakeLiveViewFrame(std::vector<Chunk> chunks, std::string userId)
        : m_chunks(std::move(chunks)), m_userId(std::move(userId))
    {
    }
    std::uint32_t GetHeaderField1() const override { return 0; }
    std::uint16_t GetHeaderField2() const override { return 0; }
    std::uint16_t GetHeaderField3() const override { return 0; }
    std::uint32_t GetHeaderField4() const override { return 0; }
    std::uint32_t GetChunkCount() const override { return static_cast<std::uint32_t>(m_chunks.size()); }
    // Every chunk sits at the fixed position (7, 9); only size and bytes vary. For one chunk {64,
    // 32, "abc"}, index 0 gives 64, 32 and count 3, while index 1 returns false and leaves the
    // outputs alone. The data pointer refers to the frame's own string, so it is valid only while
    // the frame lives.
    bool GetChunk(std::uint16_t index, std::uint16_t& x, std::uint16_t& y, std::uint16_t& width,
                  std::uint16_t& height, const void*& data, int& count) const override
    {
        if (index >= m_chunks.size())
            return false;
        x = 7;
        y = 9;
        width = m_chunks[index].width;
        height = m_chunks[index].height;
        data = m_chunks[index].bytes.data();
        count = static_cast<int>(m_chunks[index].bytes.size());
        return true;
    }
    std::uint16_t GetSenderMcsId() const override { return 0; }
    void SetUserId(const std::string& userId) override { m_userId = userId; }
    std::string GetUserId() const override { return m_userId; }

private:
    std::vector<Chunk> m_chunks;
    std::string m_userId;
};

// Copies by size, so zero bytes inside the buffer survive.
inline std::string BytesOf(const COrvelMemoryBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

}  // namespace orvel::test
