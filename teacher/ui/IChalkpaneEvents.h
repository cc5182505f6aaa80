// Commands that a companion drawing surface sends to the main window. The
// main frame implements it; nothing in this program calls it.
#pragma once

class IChalkpaneEvents {
public:
    virtual ~IChalkpaneEvents() = default;
    // Commands 1 to 5 are known; only 3 (attention) does anything today.
    virtual void OnChalkpaneCommand(unsigned command) = 0;
};
