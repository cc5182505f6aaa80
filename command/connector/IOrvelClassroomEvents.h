// The teacher controller's face towards what the library receives: the
// discovery engine hands it every discovery datagram it parsed, the class
// connector every message it dispatches. Both calls come on network or
// engine threads; the controller only queues the message there.
#pragma once

#include <cstdint>
#include <memory>

class COrvelMessageBase;

class IOrvelClassroomEvents {
public:
    virtual ~IOrvelClassroomEvents() = default;

    virtual bool OnDiscoveryMessageReceived(const std::shared_ptr<COrvelMessageBase>& message) = 0;
    virtual bool OnClassroomMessageReceived(const std::shared_ptr<COrvelMessageBase>& message) = 0;
    // A message that came on a student's session connection, with that
    // connection's session-layer user id: it is that student's, whatever its
    // type. By default it goes the way of every other classroom message.
    virtual bool OnStudentMessageReceived(const std::shared_ptr<COrvelMessageBase>& message, std::uint16_t studentId)
    {
        static_cast<void>(studentId);
        return OnClassroomMessageReceived(message);
    }
};
