// The backstage of the main window: it covers the whole window, ribbon
// included, and shows its one page (the classroom manager) filling it.
#pragma once

#include "platform/ui/Ribbon.h"
#include "teacher/ui/IBackstageView.h"

class COrvelBackstageView : public orvel::ui::Backstage, public IBackstageView {
public:
    // A new view over `site`, owned by it.
    static COrvelBackstageView* CreateBackstageView(QWidget* site);

    void CloseBackstage() override { Close(); }

private:
    explicit COrvelBackstageView(QWidget* site) : orvel::ui::Backstage(site) {}
};
