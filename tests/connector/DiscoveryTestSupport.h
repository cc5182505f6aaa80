// What the discovery tests share: a scripted teacher data request, a
// recording classroom-events listener, classrooms with students, and byte
// helpers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FreePort.h"
#include "command/ITeacherDataRequest.h"
#include "command/connector/IOrvelClassroomEvents.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/repository/IOrvelClassroomManager.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "tests/support/Wait.h"

namespace orvel::test {

using ByteVector = std::vector<std::uint8_t>;

// "01 0A ff" -> bytes; spaces and bars are ignored.
inline ByteVector Hex(const std::string& text)
{
    ByteVector bytes;
    // The first digit of a pair while its second is awaited, or -1 when there is none. Zero cannot
    // mark the empty state because 0 is a valid digit.
    int high = -1;
    for (char c : text) {
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            continue;
        // Two digits make a byte: in "1f" the 1 is kept as high, then f gives 1 * 16 + 15 = 31.
        // Skipped characters do not reach this point, so a pair may be split by them: "1 f" gives
        // the same byte.
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    // A last digit without a partner is dropped: "123" gives the single byte 0x12.
    return bytes;
}

// a.b.c.d as the entities and sockets hold it: the first number in the lowest byte.
inline std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A UDP port that the system handed out just now.
inline std::uint16_t FreeUdpPort()
{
    return orvel::test::FreeTestPort();
}

// The teacher application's answers, fixed by the test.
class CFakeTeacherData : public ITeacherDataRequest {
public:
    // The getters read these fields anew on each call and without a lock, so a test sets them
    // before it hands the object to code that runs on other threads.
    std::string machineId = "T1";
    std::wstring machineName = L"TEA";
    std::string appVersion = "10.0";
    std::uint32_t build = 0x0102;
    std::uint8_t appType = 4;
    std::uint16_t discoveryPort = 60001;

    std::wstring GetUserName() override { return L"teacher"; }
    std::string GetMachineId() override { return machineId; }
    std::wstring GetMachineName() override { return machineName; }
    std::wstring GetOSName() override { return L"Linux"; }
    std::string GetOSVersion() override { return "6"; }
    std::string GetAppVersion() override { return appVersion; }
    std::uint32_t GetBuildNumber() override { return build; }
    std::uint8_t GetAppType() override { return appType; }
    std::string GetAppName() override { return "Orvel Teacher"; }
    std::string GetUserLanguage() override { return "en"; }
    std::string GetScreenResolution() override { return "1920x1080"; }
    std::string GetDeviceName() override { return "Desktop"; }
    bool AreAnalyticsEnabled() override { return false; }
    std::string GetAnalyticsClientId() override { return {}; }
    std::string GetAnalyticsTrackingId() override { return {}; }
    std::wstring GetProxy() override { return {}; }
    std::wstring GetFileTransferFolder() override { return {}; }
    // This port and the thumbnail, file transfer and demo ports are fixed here;
    // CConnectorTeacherData overrides all four with ports the system handed out. The discovery
    // port is the one a test can set directly.
    std::uint16_t GetConnectorPort() override { return 60000; }
    std::uint16_t GetDiscoveryPort() override { return discoveryPort; }
    std::uint16_t GetThumbnailPort() override { return 60002; }
    std::uint16_t GetFileTransferPort() override { return 60005; }
    std::uint8_t GetThumbnailInterval() override { return 3; }
    std::uint16_t GetDismissTime() override { return 60; }
    std::uint16_t GetDemoPort() override { return 60003; }
};

// Records what the discovery engine hands its listener.
class CRecordingListener : public IOrvelClassroomEvents {
public:
    // What the engine is told for each discovery message. A refused message is recorded too, since
    // the answer is given after the message is stored.
    bool answer = true;

    bool OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
        return answer;
    }
    // Classroom messages are accepted but not kept, so they do not show up in Messages() or
    // OfType().
    bool OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>&) override { return true; }

    // Copies the list of pointers, not the messages: the caller shares the message objects with
    // the recorder.
    std::vector<std::shared_ptr<COrvelMessageBase>> Messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // The received messages of that type.
    std::vector<std::shared_ptr<COrvelMessageBase>> OfType(int type) const
    {
        std::vector<std::shared_ptr<COrvelMessageBase>> found;
        // Works on a copy, so the lock is not held during the search. A null message is recorded
        // like any other but passed over here.
        for (const auto& message : Messages())
            if (message && message->m_nMsgType == type)
                found.push_back(message);
        return found;
    }
    // Counts everything received since the last Clear(), so a test that waits for a new message of
    // a type it has already seen clears first or asks for a higher count.
    bool WaitForType(int type, std::size_t count = 1) const
    {
        return WaitUntil([&] { return OfType(type).size() >= count; });
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<COrvelMessageBase>> m_messages;
};

// One student for MakeClassroom. The address has the byte order that Ip() produces.
struct StudentRow {
    std::string id;
    std::string machineId;
    std::wstring machineName;
    std::uint32_t address;
    bool connected = false;
};

// A classroom of the in-memory repository with the given students.
inline std::shared_ptr<IOrvelEntityClassroom> MakeClassroom(const std::string& id, const std::wstring& name,
                                                            bool openEnrollment,
                                                            const std::vector<StudentRow>& students)
{
    const auto manager = CreateClassroomManager(1);
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    // A failure here or in CreateUser below gives an empty pointer, so callers check the result
    // before using it.
    if (!manager || !manager->CreateClassroom(classroom))
        return {};
    classroom->SetId(id);
    classroom->SetName(name);
    classroom->SetOpenEnrollment(openEnrollment);
    for (const auto& row : students) {
        std::shared_ptr<IOrvelEntityUser> user;
        if (!manager->CreateUser(user))
            return {};
        user->SetId(row.id);
        user->SetConnected(row.connected);
        // The machine's name, id and address sit behind a second interface of the same user
        // object. This relies on the repository's users implementing both.
        auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMachineId(row.machineId);
        info->SetMachineName(row.machineName);
        info->SetIPAddress(row.address);
        // Added only once all its fields are set, so the classroom does not hold a half-filled
        // student.
        classroom->AddUser(user);
    }
    return classroom;
}

}  // namespace orvel::test
