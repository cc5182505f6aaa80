// The run state of a feature. Read without a lock by any thread; every change
// is one atomic exchange, made under one of the feature's mutexes.
#pragma once

#include <atomic>

#include "command/FeatureId.h"

class COrvelStateMachine {
protected:
    FeatureState CurrentState() const { return m_eState.load(); }
    // Returns the state that was replaced.
    FeatureState ChangeState(FeatureState state) { return m_eState.exchange(state); }

private:
    std::atomic<FeatureState> m_eState{eFeatureStopped};
};
