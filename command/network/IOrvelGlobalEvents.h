// How a data engine hands its results (frames turned into messages, network
// errors) to its owner. Called on network threads and on the engine's queue
// thread; a listener must not block them for long.
#pragma once

#include <memory>

class COrvelMessageBase;

class IOrvelGlobalEvents {
public:
    virtual ~IOrvelGlobalEvents() = default;

    virtual bool OnGlobalEventReceived(const std::shared_ptr<COrvelMessageBase>& message) = 0;
};
