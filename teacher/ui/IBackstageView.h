// The full-window view over the main window that hosts the classroom manager
// page. Closing it hides the view; the main window behind it stays.
#pragma once

class IBackstageView {
public:
    virtual ~IBackstageView() = default;
    virtual void CloseBackstage() = 0;
};
