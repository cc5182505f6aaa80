// A transport engine as the data engines derive it, recording what reaches
// it: frames, errors, failed objects and the threads its queue runs on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/network/OrvelTransportEngine.h"

namespace orvel::test {

// Callbacks append under m_mutex and the accessors return copies, so a test can poll from its own
// thread while others still record. An instance must be owned by a shared_ptr, as shared_from_this
// throws std::bad_weak_ptr otherwise.
class TestTransportEngine : public COrvelTransportEngine, public std::enable_shared_from_this<TestTransportEngine> {
public:
    explicit TestTransportEngine(std::uint16_t ownId) : COrvelTransportEngine(ownId) {}
    // The queue is stopped here, while the members that OnProcessMessage writes to still exist; by
    // the time the base destructor runs they are gone.
    ~TestTransportEngine() override { COrvelBaseQueue<COrvelMessageBase>::Stop(); }

    std::shared_ptr<IOrvelTransportEvents> GetInterfaceTransportEvents() override { return shared_from_this(); }
    std::shared_ptr<IOrvelAcceptorEvents> GetInterfaceAcceptorEvents() override { return shared_from_this(); }

    void OnReceivedEvent(std::uint32_t bytes, const COrvelAsioReadBuffer& buffer,
                         const std::shared_ptr<COrvelTransportObject>& object) override
    {
        // Only the first bytes of the buffer belong to this frame, so the count and not the
        // buffer's size sets the length.
        std::string frame(reinterpret_cast<const char*>(buffer.data()), bytes);
        {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(frame);
            m_lastObject = object;
        }
        // Called after the lock is released, because a callback that uses Frames() or LastObject()
        // would deadlock on the non-recursive mutex. The frame is already recorded by then.
        if (onFrame)
            onFrame(frame, object);
    }

    void OnNetworkErrorEvent(const std::shared_ptr<COrvelEventNetworkError>& event) override
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(event);
    }

    void OnTransportObjectFailed(const std::shared_ptr<COrvelTransportObject>& object,
                                 NetworkErrorCategory category) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_failed.push_back(object);
        }
        // The base handling still runs, outside the lock, so that it may call back into the
        // recording overrides.
        COrvelTransportEngine::OnTransportObjectFailed(object, category);
    }

    void OnProcessMessage(const std::shared_ptr<COrvelMessageBase>& message) override
    {
        std::lock_guard lock(m_mutex);
        // The id is that of the calling thread, which lets a test tell where messages are
        // processed.
        m_processed.emplace_back(message, std::this_thread::get_id());
    }

    // Read without the lock, so set it before frames can arrive. Empty means frames are only
    // recorded.
    std::function<void(const std::string&, const std::shared_ptr<COrvelTransportObject>&)> onFrame;

    std::vector<std::string> Frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::size_t FrameCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    // Null until the first frame arrives, and again after ForgetObjects.
    std::shared_ptr<COrvelTransportObject> LastObject() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastObject;
    }
    std::vector<std::shared_ptr<COrvelEventNetworkError>> Errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    std::vector<std::shared_ptr<COrvelTransportObject>> Failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }
    std::vector<std::pair<std::shared_ptr<COrvelMessageBase>, std::thread::id>> Processed() const
    {
        std::lock_guard lock(m_mutex);
        return m_processed;
    }
    // Drops the strong references held here, so that objects can be destroyed while the engine
    // lives on. Frames, errors and processed messages stay.
    void ForgetObjects()
    {
        std::lock_guard lock(m_mutex);
        m_lastObject.reset();
        m_failed.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_frames;
    std::shared_ptr<COrvelTransportObject> m_lastObject;
    std::vector<std::shared_ptr<COrvelEventNetworkError>> m_errors;
    std::vector<std::shared_ptr<COrvelTransportObject>> m_failed;
    std::vector<std::pair<std::shared_ptr<COrvelMessageBase>, std::thread::id>> m_processed;
};

// A transport frame: type, version 2, the u32 size of the whole frame, the payload.
inline std::string TransportFrame(std::uint8_t type, const std::string& payload)
{
    // The size counts the six header bytes too: a payload of "abc" gives 9, written as 09 00 00
    // 00.
    const auto size = static_cast<std::uint32_t>(6 + payload.size());
    // Braces make a string of these two characters; parentheses would be read as a count and a
    // fill character.
    std::string frame{static_cast<char>(type), 2};
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return frame + payload;
}

// Six header bytes declaring any size.
inline std::string TransportHeader(std::uint8_t type, std::uint8_t version, std::uint32_t size)
{
    std::string header{static_cast<char>(type), static_cast<char>(version)};
    // Low byte first: 0x01020304 becomes 04 03 02 01. The size is not checked against any payload,
    // so a test can announce a length it never sends.
    for (int i = 0; i < 4; ++i)
        header.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return header;
}

}  // namespace orvel::test
