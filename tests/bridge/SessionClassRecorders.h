// What the whole-stack class tests record of the teacher: what the command
// library tells the application, and the connections the teacher opens to
// the students' computers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command/IFileTransferProgressData.h"
#include "command/ITeacherClassroomEvents.h"
#include "command/messages/IDataContainer.h"
#include "command/messages/IScreenLiveViewFrame.h"
#include "command/messages/IScreenThumbnailResponseData.h"
#include "common/image/IOrvelImage.h"
#include "common/image/OrvelMemoryBuffer.h"
#include "tests/support/McsBuilders.h"
#include "tests/support/Wait.h"

namespace orvel::test {

// What the command library tells the application, handed on to the bridge:
// each call, and the student it names (for a file transfer's progress, the
// session id of the student at the other end).
class CRecordingEvents : public ITeacherClassroomEvents {
public:
    void Forward(std::weak_ptr<ITeacherClassroomEvents> bridge) { m_wpBridge = std::move(bridge); }

    // The next call whose text starts with `call` waits on the library's
    // classroom thread, inside the call, until Release: what the library
    // receives meanwhile waits in its classroom queue.
    void HoldNext(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_strHold = std::move(call);
    }
    // A call is held.
    bool WaitHeld(std::chrono::milliseconds patience)
    {
        std::unique_lock lock(m_mutex);
        return m_held.wait_for(lock, patience, [this] { return m_bHolding; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_strHold.clear();
        m_bHolding = false;
        m_held.notify_all();
    }

    // "call student" for each call since `from`, and where the next call goes.
    std::vector<std::string> Since(std::size_t from, std::size_t& next) const
    {
        std::lock_guard lock(m_mutex);
        next = m_calls.size();
        return std::vector<std::string>(m_calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, next)),
                                        m_calls.end());
    }

    void OnClassroomStateChanged(int state) override
    {
        Pass(nullptr, {}, [&](auto& bridge) { bridge.OnClassroomStateChanged(state); });
    }
    void OnStudentJoin(std::shared_ptr<IOrvelEntityUser> user) override
    {
        Pass("join", IdOf(user), [&](auto& bridge) { bridge.OnStudentJoin(std::move(user)); });
    }
    void OnStudentLeave(std::shared_ptr<IOrvelEntityUser> user) override
    {
        Pass("leave", IdOf(user), [&](auto& bridge) { bridge.OnStudentLeave(std::move(user)); });
    }
    void OnDataContainer(std::shared_ptr<IDataContainer> container) override
    {
        Pass("container", container ? container->GetUserId() : std::string(),
             [&](auto& bridge) { bridge.OnDataContainer(std::move(container)); });
    }
    void OnDemoStart(std::shared_ptr<IDemoData> data) override
    {
        Pass("demo start", {}, [&](auto& bridge) { bridge.OnDemoStart(std::move(data)); });
    }
    void OnDemoStop() override
    {
        Pass("demo stop", {}, [](auto& bridge) { bridge.OnDemoStop(); });
    }
    void OnDemoChanged(std::shared_ptr<IDemoData> data) override
    {
        Pass("demo change", {}, [&](auto& bridge) { bridge.OnDemoChanged(std::move(data)); });
    }
    void OnDemoUpdateFrame(std::unique_ptr<IOrvelImage> frame) override
    {
        Pass("demo frame", {}, [&](auto& bridge) { bridge.OnDemoUpdateFrame(std::move(frame)); });
    }
    void OnDemoMoveCursor(std::uint16_t x, std::uint16_t y) override
    {
        Pass("demo cursor", {}, [&](auto& bridge) { bridge.OnDemoMoveCursor(x, y); });
    }
    void OnGeneralEvent() override
    {
        Pass("general", {}, [](auto& bridge) { bridge.OnGeneralEvent(); });
    }
    void OnFileTransferProgress(std::shared_ptr<IFileTransferProgressData> progress) override
    {
        Pass("file progress", progress ? std::to_string(progress->GetMcsId()) : std::string(),
             [&](auto& bridge) { bridge.OnFileTransferProgress(std::move(progress)); });
    }
    void OnThumbnailReceived(std::shared_ptr<IScreenThumbnailResponseData> thumbnail) override
    {
        std::shared_ptr<COrvelMemoryBuffer> picture = thumbnail ? thumbnail->GetImageData() : nullptr;
        Pass(("thumbnail " + std::to_string(picture ? picture->GetSize() : 0)).c_str(),
             thumbnail ? thumbnail->GetUserId() : std::string(),
             [&](auto& bridge) { bridge.OnThumbnailReceived(std::move(thumbnail)); });
    }
    void OnLiveViewReceived(std::shared_ptr<IScreenLiveViewFrame> frame) override
    {
        // The picture's bytes, over its chunks.
        std::size_t picture = 0;
        for (std::uint32_t i = 0; frame && i < frame->GetChunkCount() && i <= 0xFFFF; ++i) {
            std::uint16_t x = 0, y = 0, width = 0, height = 0;
            const void* data = nullptr;
            int count = 0;
            if (frame->GetChunk(static_cast<std::uint16_t>(i), x, y, width, height, data, count) && count > 0)
                picture += static_cast<std::size_t>(count);
        }
        Pass(("live view " + std::to_string(picture)).c_str(), frame ? frame->GetUserId() : std::string(),
             [&](auto& bridge) { bridge.OnLiveViewReceived(std::move(frame)); });
    }

private:
    static std::string IdOf(const std::shared_ptr<IOrvelEntityUser>& user)
    {
        return user ? user->GetId() : std::string();
    }
    // Notes the call (unless `call` is null) and hands it on to the bridge.
    template <typename Call>
    void Pass(const char* call, const std::string& student, Call&& pass)
    {
        if (call) {
            std::unique_lock lock(m_mutex);
            m_calls.push_back(std::string(call) + " " + student);
            if (!m_strHold.empty() && m_calls.back().rfind(m_strHold, 0) == 0) {
                m_strHold.clear();
                m_bHolding = true;
                m_held.notify_all();
                m_held.wait(lock, [this] { return !m_bHolding; });
            }
        }
        if (auto bridge = m_wpBridge.lock())
            pass(*bridge);
    }
    std::weak_ptr<ITeacherClassroomEvents> m_wpBridge;
    mutable std::mutex m_mutex;
    std::condition_variable m_held;
    std::vector<std::string> m_calls;
    std::string m_strHold;
    bool m_bHolding = false;
};

// Accepts and counts, on every address, the connections made to a port:
// where the teacher would connect out to a student's computer, and which
// computer each one was made to. Each one accepted is sent `greeting` and
// held open.
class CConnectionCounter {
public:
    explicit CConnectionCounter(std::uint16_t port, Bytes greeting = {}) : m_greeting(std::move(greeting))
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bListening = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 64) == 0;
        if (m_bListening)
            m_thread = std::thread([this] { Loop(); });
    }
    ~CConnectionCounter()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_accepted)
            close(fd);
        close(m_fd);
    }
    bool Listening() const { return m_bListening; }
    std::size_t Count() const { return m_nCount.load(); }
    // The addresses (network byte order) the connections were made to.
    std::vector<std::uint32_t> Addresses() const
    {
        std::lock_guard lock(m_mutex);
        return m_addresses;
    }
    // Every connection made to the port before the call has been accepted:
    // the listening socket was seen with none waiting since.
    bool Settle(std::chrono::milliseconds patience) const
    {
        const std::size_t idle = m_nIdleRounds.load();
        return WaitUntil([&] { return m_nIdleRounds.load() > idle + 1; }, patience);
    }

private:
    void Loop()
    {
        while (!m_bStop) {
            pollfd waiting{m_fd, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) {
                ++m_nIdleRounds;
                continue;
            }
            const int fd = accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                continue;
            sockaddr_in local{};
            socklen_t length = sizeof local;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
                std::lock_guard lock(m_mutex);
                m_addresses.push_back(local.sin_addr.s_addr);
            }
            if (!m_greeting.empty() && send(fd, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL) < 0)
                ADD_FAILURE() << "the teacher's connection took no bytes";
            m_accepted.push_back(fd);  // held open, as a student's computer would
            ++m_nCount;
        }
    }
    const Bytes m_greeting;
    int m_fd = -1;
    bool m_bListening = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::size_t> m_nCount{0};
    std::atomic<std::size_t> m_nIdleRounds{0};
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_addresses;
    std::vector<int> m_accepted;
    std::thread m_thread;
};

}  // namespace orvel::test
