// One integer of connection state that a transport engine carries for its
// owner; the engine itself sets it once and never reads it.
#pragma once

class COrvelConnectionState {
public:
    virtual ~COrvelConnectionState() = default;

    int m_nConnectionState = 0;
};
