// The backstage of the main window: it covers the whole window, ribbon
// included, and shows its one page (the classroom manager) filling it.
#pragma once

#include "platform/ui/Ribbon.h"

class COrvelBackstageView : public orvel::ui::Backstage {
public:
    // A new view over `site`, owned by it.
    static COrvelBackstageView* CreateBackstageView(QWidget* site);

    // Hides the view; the window behind it stays.
    void CloseBackstage() { Close(); }

private:
    explicit COrvelBackstageView(QWidget* site) : orvel::ui::Backstage(site) {}
};
