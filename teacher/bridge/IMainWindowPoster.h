// The bridge's way to the main window: posted numbered messages, delivered
// in order on the user-interface thread. A record travels as a raw pointer in
// lParam and belongs to the receiving handler once the post has succeeded;
// the window layer frees one that is never delivered (window gone,
// application quitting) with the deleter handed over with it.
#pragma once

#include <memory>

#include "platform/thread/OrvelThreadQueue.h"

class IMainWindowPoster {
public:
    using RecordDeleter = void (*)(LPARAM);

    virtual ~IMainWindowPoster() = default;
    // False when the window cannot take the message (none set, gone); the
    // caller then still owns what lParam points to.
    virtual bool Post(UINT message, WPARAM wParam, LPARAM lParam, RecordDeleter deleter) = 0;
};
