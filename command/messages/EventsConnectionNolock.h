// A listener list without a lock of its own: its owner changes the list only
// under its own lock while it is being set up. Snapshots only read the list,
// so any number of threads may take them at once without a lock.
#pragma once

#include "command/messages/EventsConnectionBase.h"

template <typename I>
class CEventsConnectionNolock : public CEventsConnectionBase<I> {
    using Base = CEventsConnectionBase<I>;

public:
    using Base::AddListener;
    using Base::GetListeners;
    using Base::RemoveListener;
};
