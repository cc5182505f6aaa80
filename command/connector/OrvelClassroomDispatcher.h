// The listener list of the discovery engine and the class connector: the
// classroom-events listeners held weakly, called in turn from a snapshot.
#pragma once

#include "command/connector/IOrvelClassroomEvents.h"
#include "command/messages/EventsConnectionLock.h"

class COrvelClassroomDispatcher : public CEventsConnectionLock<IOrvelClassroomEvents> {
public:
    ~COrvelClassroomDispatcher() override = default;
};
