#include "teacher/ui/COrvelBackstageView.h"

COrvelBackstageView* COrvelBackstageView::CreateBackstageView(QWidget* site)
{
    return site ? new COrvelBackstageView(site) : nullptr;
}
