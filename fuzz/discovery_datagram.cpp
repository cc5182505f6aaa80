// One datagram on the teacher's discovery port, through the discovery
// engine's receive path: it is handed to the listener exactly when the engine
// says so, only as one of the six discovery messages, stamped with the
// sender where the message has a place for it, and a session-layer packet
// never passes for a discovery datagram.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "command/ITeacherDataRequest.h"
#include "command/connector/OrvelTeacherDiscoveryEngine.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"
#include "command/network/OrvelBaseSocket.h"

namespace {

constexpr std::uint32_t kSender = 0x0200007F;  // 127.0.0.2

class CSender final : public COrvelBaseSocket {
public:
    std::uint32_t GetIPAddress(bool) override { return kSender; }
};

class CLast final : public IOrvelClassroomEvents {
public:
    bool OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>& received) override
    {
        message = received;
        ++calls;
        return true;
    }
    bool OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>&) override { return true; }

    std::shared_ptr<COrvelMessageBase> message;
    int calls = 0;
};

template <class T> bool StampedWrongly(const std::shared_ptr<COrvelMessageBase>& message)
{
    const auto* typed = dynamic_cast<const T*>(message.get());
    return typed && typed->m_nSenderIpAddress != kSender;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The socket delivers at most its 1024-byte buffer.
    if (size > 1024)
        return 0;
    static const auto engine = std::make_shared<COrvelTeacherDiscoveryEngine>(nullptr);
    static const auto socket = std::make_shared<CSender>();
    const auto listener = std::make_shared<CLast>();
    engine->AddListener(listener);

    COrvelAsioReadBuffer buffer(1024);
    if (size)
        std::memcpy(buffer.data(), data, size);
    const bool dispatched = engine->OnDataReceived(static_cast<std::uint32_t>(size), buffer, socket);
    engine->RemoveListener(listener.get());

    if (dispatched != (listener->calls == 1) || listener->calls > 1)
        std::abort();
    if (!listener->message)
        return 0;
    switch (listener->message->m_nMsgType) {
    case 1: case 2: case 3: case 4: case 18: case 78: break;
    default: std::abort();
    }
    if (size >= 8 && std::memcmp(data + 4, "T125", 4) == 0)
        std::abort();
    if (StampedWrongly<COrvelMessageTeacherAnnounce>(listener->message) ||
        StampedWrongly<COrvelMessageStudentAnnounce>(listener->message) ||
        StampedWrongly<COrvelMessageStudentConnectRequest>(listener->message) ||
        StampedWrongly<COrvelMessageTeacherConnectRequest>(listener->message))
        std::abort();
    return 0;
}
