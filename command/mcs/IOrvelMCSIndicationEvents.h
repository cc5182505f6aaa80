// The one listener above the session layer: every indication a domain
// produces, every network error of a session connection and the node
// controller's own events arrive here, on the network I/O thread that
// produced them, possibly on several threads at once. The listener may call
// back into the provider from inside OnIndicationEvent.
#pragma once

#include <memory>

class COrvelMessageBase;

class IOrvelMCSIndicationEvents {
public:
    virtual ~IOrvelMCSIndicationEvents() = default;

    virtual bool OnIndicationEvent(const std::shared_ptr<COrvelMessageBase>& message) = 0;
};
