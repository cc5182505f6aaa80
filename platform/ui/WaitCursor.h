// The wait cursor over every window of the program for the life of the
// object; nested ones stack. GUI thread only.
#pragma once

#include "platform/base/OrvelExport.h"

namespace orvel::ui {

class ORVEL_EXPORT WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_bShown = false;
};

// True while a WaitCursor shows.
ORVEL_EXPORT bool IsWaitCursorShown();

}  // namespace orvel::ui
