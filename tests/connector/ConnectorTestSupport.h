// What the class connector and user command tests share: a teacher data
// request with ports of the test's choice, a recording controller, students
// enrolled in the session layer, and readers of what a student received on
// a channel.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "command/messages/MessageType.h"
#include "tests/support/FreePort.h"
#include "tests/support/Wait.h"
#include "tests/connector/DiscoveryTestSupport.h"
#include "tools/student-sim/SimStudent.h"

namespace orvel::test {

// A TCP port that the system handed out just now.
inline std::uint16_t FreeTcpPort()
{
    return orvel::test::FreeTestPort();
}

class CConnectorTeacherData : public CFakeTeacherData {
public:
    std::uint16_t connectorPort = FreeTcpPort();
    std::uint16_t thumbnailPort = FreeTcpPort();
    std::uint16_t demoPort = FreeTcpPort();
    std::uint16_t fileTransferPort = FreeTcpPort();
    std::uint8_t thumbnailInterval = 1;
    std::wstring folder;

    std::uint16_t GetConnectorPort() override { return connectorPort; }
    std::uint16_t GetThumbnailPort() override { return thumbnailPort; }
    std::uint16_t GetDemoPort() override { return demoPort; }
    std::uint16_t GetFileTransferPort() override { return fileTransferPort; }
    std::uint8_t GetThumbnailInterval() override { return thumbnailInterval; }
    std::wstring GetFileTransferFolder() override { return folder; }
};

// The controller as the connector sees it: records every classroom message.
class CRecordingController : public IOrvelClassroomEvents {
public:
    bool answer = true;

    bool OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>&) override { return true; }
    bool OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
        return answer;
    }
    std::vector<std::shared_ptr<COrvelMessageBase>> OfType(int type) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<COrvelMessageBase>> found;
        for (const auto& message : m_messages)
            if (message && message->m_nMsgType == type)
                found.push_back(message);
        return found;
    }
    template <class T> std::vector<std::shared_ptr<T>> All(int type) const
    {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& message : OfType(type))
            found.push_back(std::static_pointer_cast<T>(message));
        return found;
    }
    bool WaitForType(int type, std::size_t count = 1, std::chrono::milliseconds timeout = kWaitCeiling) const
    {
        return WaitUntil([&] { return OfType(type).size() >= count; }, timeout);
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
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

// A command as a student reads it off its channel: the "NC" header's tag,
// command id and inner type, and the inner message's bytes.
struct ReceivedCommand {
    std::uint16_t channelId = 0;
    std::uint16_t tag = 0;
    std::uint32_t commandId = 0;
    std::uint16_t innerType = 0;
    ByteVector inner;
};

inline std::optional<ReceivedCommand> ReadCommand(const sim::Packet& packet)
{
    const auto send = sim::ReadChannelSend(packet.body);
    if (!send || send->data.size() < 48)
        return std::nullopt;
    const auto& d = send->data;
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    ReceivedCommand command;
    command.channelId = send->channelId;
    command.tag = u16(0);
    command.innerType = u16(26);
    command.commandId = u32(32);
    command.inner.assign(d.begin() + 48, d.end());
    return command;
}

// While a class runs, the thumbnail engine asks every connected student for
// a frame on the student's own channel, once per interval. A test that waits
// for something else on that channel passes over these requests: on a busy
// machine one of them can come first.
enum class FrameRequests { Take, Pass };

inline bool IsFrameRequest(const sim::Packet& packet)
{
    const auto command = ReadCommand(packet);
    return command && command->tag == ('N' | 'C' << 8) &&
           command->innerType == MessageTypeCode(MessageType::COrvelMessageGetFrame);
}

// The next channel data the student receives, on any channel, past the
// thumbnail engine's frame requests.
inline std::optional<sim::Packet> NextChannelData(sim::CSimStudent& student,
                                                  std::chrono::milliseconds timeout = kWaitCeiling)
{
    return student.WaitFor(
        sim::kChannelSend, [](const sim::Packet& p) { return !IsFrameRequest(p); }, timeout);
}

// The next command the student receives on that channel (any channel: 0).
inline std::optional<ReceivedCommand> NextCommand(sim::CSimStudent& student, std::uint16_t channelId = 0,
                                                  std::chrono::milliseconds timeout = kWaitCeiling,
                                                  FrameRequests frameRequests = FrameRequests::Take)
{
    const auto packet = student.WaitFor(
        sim::kChannelSend,
        [&](const sim::Packet& p) {
            const auto send = sim::ReadChannelSend(p.body);
            return send && (channelId == 0 || send->channelId == channelId) &&
                   (frameRequests == FrameRequests::Take || !IsFrameRequest(p));
        },
        timeout);
    if (!packet)
        return std::nullopt;
    return ReadCommand(*packet);
}

// The next admit or expel the student receives that names it: the session
// layer announces each one to every student of the domain.
inline std::optional<sim::AdExFields> NextAdEx(sim::CSimStudent& student, std::uint32_t code,
                                               std::chrono::milliseconds timeout = kWaitCeiling)
{
    const auto packet = student.WaitFor(
        code,
        [&](const sim::Packet& p) {
            const auto fields = sim::ReadAdEx(p.body);
            return fields && std::find(fields->users.begin(), fields->users.end(), student.UserId()) !=
                                 fields->users.end();
        },
        timeout);
    if (!packet)
        return std::nullopt;
    return sim::ReadAdEx(packet->body);
}

}  // namespace orvel::test
